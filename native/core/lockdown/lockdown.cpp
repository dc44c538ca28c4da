/*
 * Turns a list of approved devices into a shell script for a router's uci firewall, runs it over
 * SSH and reads the resulting rules back. The list is checked while the script is built, so a bad
 * entry costs no connection. The script drops the rules that carry its name prefix, adds new ones
 * when catch_all is set, commits, and prints a marker followed by a dump. apply_lockdown takes the
 * marker as proof of the change, while read_lockdown sends the dump command alone.
 */
#include "lockdown/lockdown.hpp"

#include <functional>
#include <utility>

#include "ssh/command_body.hpp"

namespace berthlark::lockdown {

namespace {

// Accepts six lower-case hex pairs joined by colons: 6 * 2 + 5 = 17 characters, with colons at
// indexes 2, 5, 8, 11 and 14. Upper-case digits fail. add_rule pastes the text between single
// quotes, so an accepted entry must hold no quote that could end the shell word.
bool canonical_mac(const std::string& mac) {
  if (mac.size() != 17) return false;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    char c = mac[i];
    bool ok = i % 3 == 2 ? c == ':' : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!ok) return false;
  }
  return true;
}

// One rule section, added at the end of the rule list.
void add_rule(std::string& out, const std::string& name, const char* src, const char* mac,
              const char* target) {
  // uci add prints the new section's name; n keeps it for the lines below until the next rule
  // overwrites it.
  out += "n=$(uci add firewall rule)\n";
  out += "uci set firewall.$n.name='" + name + "'\n";
  out += std::string("uci set firewall.$n.src='") + src + "'\n";
  out += "uci set firewall.$n.dest='wan'\n";
  // Without src_mac the rule matches every device in the source zone, which is what the deny rules
  // need.
  if (mac) out += std::string("uci set firewall.$n.src_mac='") + mac + "'\n";
  out += std::string("uci set firewall.$n.target='") + target + "'\n";
  // An OpenWrt rule without proto covers TCP and UDP only, so ICMP would slip past the reject.
  out += "uci set firewall.$n.proto='all'\n";
}

std::uint16_t port_of(const ipc::Args& args) {
  return static_cast<std::uint16_t>(args.opt_integer("port").value_or(22));
}

}  // namespace

net::Result<std::string> build_lockdown_script(bool catch_all,
                                               const std::vector<std::string>& allow_macs) {
  if (allow_macs.size() > kMaxAllowMacs) return net::failed("Too many approved devices (max 64)");
  for (const auto& mac : allow_macs)
    if (!canonical_mac(mac))
      return net::failed("An approved-device entry is not a valid hardware address.");

  std::string s;
  // A failing uci add, set, delete or commit then ends the shell before the marker is printed.
  s += "set -e\n";
  // A failed apply must leave the router as it was: nothing stays staged for a later commit.
  s += "trap 'uci -q revert firewall' EXIT\n";
  // Turns these signals into an exit, so the EXIT trap above does its revert for them too.
  s += "trap 'exit 1' HUP INT TERM\n";
  // Deleted from the highest index down: uci renumbers rule sections on each delete. The
  // bracketed paths are quoted, or the shell would glob them against the login folder.
  s += "i=0; DEL=\"\"\n";
  s += "while uci -q get \"firewall.@rule[$i]\" >/dev/null 2>&1; do\n";
  // Each match goes in front of DEL: rules 2 and 5 give "5 2 ", and deleting 5 leaves index 2
  // valid. A rule without a name yields empty text and matches nothing.
  s += "case \"$(uci -q get \"firewall.@rule[$i].name\")\" in zorv_lk_*) DEL=\"$i $DEL\";; esac\n";
  s += "i=$((i+1))\n";
  s += "done\n";
  s += "for j in $DEL; do uci delete \"firewall.@rule[$j]\"; done\n";
  s += "GUEST=0\n";
  s += "if uci show firewall 2>/dev/null | grep -q \"name='guest'\"; then GUEST=1; fi\n";
  // With catch_all false no rule is added, so the run only lifts an earlier lockdown. The ACCEPT
  // rules must precede the REJECT ones because the first matching rule decides. Two addresses on a
  // router with a guest network give six rules, in the order allow_0, allow_g0, allow_1, allow_g1,
  // deny, deny_guest. An empty list gives the deny rules alone.
  if (catch_all) {
    for (std::size_t i = 0; i < allow_macs.size(); ++i) {
      const std::string index = std::to_string(i);
      add_rule(s, "zorv_lk_allow_" + index, "lan", allow_macs[i].c_str(), "ACCEPT");
      s += "if [ \"$GUEST\" = 1 ]; then\n";
      add_rule(s, "zorv_lk_allow_g" + index, "guest", allow_macs[i].c_str(), "ACCEPT");
      s += "fi\n";
    }
    add_rule(s, "zorv_lk_deny", "lan", nullptr, "REJECT");
    s += "if [ \"$GUEST\" = 1 ]; then\n";
    add_rule(s, "zorv_lk_deny_guest", "guest", nullptr, "REJECT");
    s += "fi\n";
  }
  s += "uci commit firewall\n";
  // Cleared only after the commit; earlier, a failed step would leave its changes staged.
  s += "trap - EXIT HUP INT TERM\n";
  s += "/etc/init.d/firewall reload >/dev/null 2>&1 || true\n";
  // The new rules take effect about ten seconds after the reload returns.
  s += "sleep 11\n";
  s += "echo ZORV_LK_APPLIED\n";
  s += std::string(kDumpCommand) + "\n";
  return s;
}

net::Result<std::unique_ptr<ssh::Session>> ssh_session(const std::string& host, std::uint16_t port,
                                                       const std::string& password,
                                                       const ssh::Client& client) {
  return ssh::connect(host, port, password, ssh::kLockdownProfile, client);
}

net::Result<std::string> apply_lockdown(const std::string& host, const std::string& password,
                                        bool catch_all, const std::vector<std::string>& allow_macs,
                                        std::uint16_t port) {
  auto script = build_lockdown_script(catch_all, allow_macs);  // before any connection
  if (!script) return net::failed(script.error());
  auto session = ssh_session(host, port, password);
  if (!session) return net::failed(session.error());
  auto out = ssh::run_remote(*session.value(), "sh -s", script.value());
  if (!out) return net::failed(out.error());
  // The marker is printed after the commit, so output without it cannot tell whether the rules
  // changed.
  if (out.value().text.find("ZORV_LK_APPLIED") == std::string::npos)
    return net::failed(kNotConfirmed);
  return std::move(out.value().text);
}

net::Result<std::string> read_lockdown(const std::string& host, const std::string& password,
                                       std::uint16_t port) {
  auto session = ssh_session(host, port, password);
  if (!session) return net::failed(session.error());
  // When grep matches nothing the command echoes ZORV_LK_NONE, so no rules still gives text.
  auto out = ssh::run_remote(*session.value(), kDumpCommand);
  if (!out) return net::failed(out.error());
  // A router that stopped answering shows no firewall state, not an empty one.
  if (out.value().ending != ssh::Ending::closed) return net::failed(kStoppedAnswering);
  return std::move(out.value().text);
}

void install(ipc::Registry& registry) {
  registry.set_body("apply_lockdown", ssh::blocking_body([](const ipc::Args& args) {
                      return apply_lockdown(args.text("host"), args.text("password"),
                                            args.boolean("catchAll"), args.text_array("allowMacs"),
                                            port_of(args));
                    }));
  registry.set_body("read_lockdown", ssh::blocking_body([](const ipc::Args& args) {
                      return read_lockdown(args.text("host"), args.text("password"), port_of(args));
                    }));
}

}  // namespace berthlark::lockdown
