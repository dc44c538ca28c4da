#include "discovery/mdns_wire.hpp"

#include <arpa/inet.h>

#include <algorithm>

#include "text/ascii.hpp"

namespace berthlark::mdns {

std::string name_text(const Name& name) {
  if (name.empty()) return ".";
  std::string out;
  for (const auto& label : name) {
    out += label;
    out += '.';
  }
  return out;
}

Name parse_name(std::string_view text) {
  Name out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('.', pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) out.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

bool same_name(const Name& a, const Name& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return text::iequals(std::string_view(x.data(), x.size()),
                         std::string_view(y.data(), y.size()));
  });
}

namespace {

// A bounds-checked cursor over the packet.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> p) : p_(p) {}

  std::size_t pos() const { return pos_; }
  bool skip(std::size_t n) {
    if (n > p_.size() - pos_) return false;
    pos_ += n;
    return true;
  }
  bool u16(std::uint16_t& v) {
    if (p_.size() - pos_ < 2) return false;
    v = static_cast<std::uint16_t>(p_[pos_] << 8 | p_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint16_t hi, lo;
    if (!u16(hi) || !u16(lo)) return false;
    v = static_cast<std::uint32_t>(hi) << 16 | lo;
    return true;
  }
  // A name at the cursor. Labels in place must end before `limit`; the cursor moves past the
  // name's own bytes (up to and including its first pointer).
  bool name(Name& out, std::size_t limit) {
    out.clear();
    std::size_t at = pos_;
    std::size_t segment_start = pos_;  // a pointer must point before this
    std::size_t wire = 0;
    int jumps = 0;
    bool jumped = false;
    for (;;) {
      if (at >= limit) return false;
      const std::uint8_t len = p_[at];
      if ((len & 0xC0) == 0xC0) {
        if (at + 1 >= limit) return false;
        const std::size_t to = static_cast<std::size_t>(len & 0x3F) << 8 | p_[at + 1];
        // Only backwards, past the start of the labels read so far: each jump lands strictly
        // lower than the last, so no loop is possible even before the jump count ends it.
        if (to >= segment_start || ++jumps > kMaxPointerJumps) return false;
        if (!jumped) pos_ = at + 2;
        jumped = true;
        limit = at;  // what a pointer reaches lies wholly before the pointer
        at = segment_start = to;
        continue;
      }
      if (len & 0xC0) return false;  // the reserved label kinds
      wire += 1u + len;
      if (wire > kMaxNameBytes) return false;
      if (len == 0) {
        if (!jumped) pos_ = at + 1;
        return true;
      }
      if (len >= limit - at) return false;
      out.emplace_back(reinterpret_cast<const char*>(p_.data() + at + 1), len);
      at += 1u + len;
    }
  }

 private:
  std::span<const std::uint8_t> p_;
  std::size_t pos_ = 0;
};

bool read_rdata(Reader& r, std::span<const std::uint8_t> packet, Record& rec, std::size_t len) {
  const std::size_t start = r.pos();
  if (len > packet.size() - start) return false;
  const std::size_t end = start + len;
  switch (rec.type) {
    case kA:
    case kAaaa: {
      const std::size_t size = rec.type == kA ? 4 : 16;
      if (len != size) return false;
      char buf[INET6_ADDRSTRLEN] = {};
      inet_ntop(rec.type == kA ? AF_INET : AF_INET6, packet.data() + start, buf, sizeof buf);
      rec.address = buf;
      return r.skip(len);
    }
    case kPtr:
      return r.name(rec.target, end) && r.pos() == end;
    case kSrv:
      return r.u16(rec.priority) && r.u16(rec.weight) && r.u16(rec.port) && r.pos() <= end &&
             r.name(rec.target, end) && r.pos() == end;
    default:
      return r.skip(len);
  }
}

}  // namespace

std::optional<Message> decode(std::span<const std::uint8_t> packet) {
  Reader r(packet);
  Message m;
  std::uint16_t counts[4];
  if (!r.u16(m.id) || !r.u16(m.flags)) return std::nullopt;
  for (auto& c : counts)
    if (!r.u16(c)) return std::nullopt;
  // Every question takes at least 5 bytes and every record 11: counts that cannot fit are
  // refused before anything is allocated for them.
  const std::size_t room = packet.size() - r.pos();
  const std::size_t records = std::size_t{counts[1]} + counts[2] + counts[3];
  if (std::size_t{counts[0]} * 5 + records * 11 > room) return std::nullopt;

  m.questions.resize(counts[0]);
  for (auto& q : m.questions) {
    if (!r.name(q.name, packet.size()) || !r.u16(q.type) || !r.u16(q.klass)) return std::nullopt;
    q.klass &= 0x7FFF;
  }
  m.records.resize(records);
  for (auto& rec : m.records) {
    std::uint16_t rdlen = 0;
    if (!r.name(rec.name, packet.size()) || !r.u16(rec.type) || !r.u16(rec.klass) ||
        !r.u32(rec.ttl) || !r.u16(rdlen) || !read_rdata(r, packet, rec, rdlen))
      return std::nullopt;
    rec.klass &= 0x7FFF;
  }
  return m;
}

std::vector<std::uint8_t> encode_query(const std::vector<Question>& questions) {
  std::vector<std::uint8_t> out(12, 0);
  out[4] = static_cast<std::uint8_t>(questions.size() >> 8);
  out[5] = static_cast<std::uint8_t>(questions.size() & 0xFF);
  for (const auto& q : questions) {
    for (const auto& label : q.name) {
      const std::size_t n = std::min<std::size_t>(label.size(), 63);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), label.begin(), label.begin() + static_cast<std::ptrdiff_t>(n));
    }
    out.push_back(0);
    for (std::uint16_t v : {q.type, q.klass}) {
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
  }
  return out;
}

}  // namespace berthlark::mdns
