// The start every verb shares: the host's settings from the options, the
// plug-in loaded, and (for most verbs) one effect object created and
// configured. Failures are printed; the verb returns 1 on false.
#pragma once

#include "qhost/options.h"
#include "qhost/plugin_host.h"

namespace qhost {

HostSettings SettingsFrom(const Options& o);
bool LoadPlugin(PluginHost& host, const Options& o);
bool LoadAndCreateEffect(PluginHost& host, const Options& o);

}  // namespace qhost
