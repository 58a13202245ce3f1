// Command-line options shared by qhost's verbs.
#pragma once

#include <string>
#include <vector>

namespace qhost {

// A picture of the render window saved once the plug-in's audio position
// first reaches `seconds` of media time.
struct Snapshot {
  double seconds;
  std::wstring path;
};

// A seek the host asks for (kValuePosition) once its time reaches hostSeconds.
struct SeekAt {
  double hostSeconds;
  int ms;
};

struct Options {
  std::wstring verb;
  std::wstring plugin;  // the effect DLL; default: sonavire.dll beside qhost.exe
  int rate = 44100;
  int block = 512;
  double speed = 1.0;
  double maxSeconds = 0;  // 0: no bound
  std::wstring out;
  std::wstring state;
  std::wstring log;
  int instance = 0;
  int cycles = 200;
  bool soakTransport = false;  // soak: one effect object through start, file change, seek, pause, scan, stop
  bool soakFiles = false;  // soak: one effect object playing MEDIA one after another, --max-seconds of sound each
  bool trace = false;
  bool timings = false;  // render: print Process's cost per block and the audio queue's levels
  bool video = false;  // render: show the render window on top while playing
  std::vector<SeekAt> seeks;
  std::vector<Snapshot> snaps;  // render: pictures of the render window (imply video)
  double snapEvery = 0;  // render: seconds between sampled pictures read for their frame code; 0: none (implies video)
  double codeFps = 0;    // render: the time-coded clip's frame rate, for frame times; 0: unknown
  bool loop = false;        // render: the playlist's Loop option
  bool singlePlay = false;  // render: the playlist's Single Play option
  std::vector<std::wstring> media;
};

int RunRender(const Options& options);
int RunSoak(const Options& options);
int RunDecode(const Options& options);
int RunInfo(const Options& options);
int RunValues(const Options& options);
int RunGui(const Options& options);

std::wstring DefaultPluginPath();
// Seconds the host waits for a file that did not open before it moves on.
inline constexpr double kUnopenedFileSeconds = 2.0;

}  // namespace qhost
