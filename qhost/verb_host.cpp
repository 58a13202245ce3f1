/*
 * Turns parsed options into host settings and brings a plug-in up in a fixed order, load, create,
 * configure, stopping at the first step that fails.
 */
#include "qhost/verb_host.h"

#include <cstdio>
#include <string>

namespace qhost {

HostSettings SettingsFrom(const Options& o) {
  HostSettings settings;
  settings.sampleRate = o.rate;
  settings.blockSize = o.block;
  settings.instanceNumber = o.instance;
  settings.trace = o.trace;
  settings.logFile = o.log;
  return settings;
}

bool LoadPlugin(PluginHost& host, const Options& o) {
  std::string error;
  if (host.Load(o.plugin, &error)) return true;
  std::fprintf(stderr, "qhost: %s\n", error.c_str());
  return false;
}

bool LoadAndCreateEffect(PluginHost& host, const Options& o) {
  // LoadPlugin has already printed the reason, so no second message follows here.
  if (!LoadPlugin(host, o)) return false;
  if (!host.CreateEffect()) {
    std::fprintf(stderr, "qhost: LoadEffect returned no effect object\n");
    return false;
  }
  host.Configure();
  return true;
}

}  // namespace qhost
