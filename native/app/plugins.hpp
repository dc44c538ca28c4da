#pragma once
#include "config/config.hpp"
#include "shell/plugin.hpp"

// The program's plug-ins with the backends of this platform, one function each, registered by
// start-up in this order: at start-up oauth, opener, http, notification, os, secrets; in the
// set-up step updater, process. A plug-in whose unit has not landed is an empty group: its
// granted commands answer "<cmd> is not available in this shell" until it brings them.
namespace berthlark::app::plugins {

using shell::plugins::Plugin;

Plugin oauth();         // OAuth redirect capture on 127.0.0.1:14205
Plugin opener();        // system opener
Plugin http();          // web-view HTTP fetch
Plugin notification();  // desktop notifications
Plugin os();            // OS information
Plugin secrets();       // protected secret store (the platform keyring)
Plugin updater(const config::Deployment& deployment);  // self-update
Plugin process();                                      // process exit and restart

}  // namespace berthlark::app::plugins
