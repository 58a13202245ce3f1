// qhost: a host for Qorvex effect plug-ins. It plays media through the
// plug-in into a WAV file, and drives the plug-in for tests and benchmarks.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "qhost/block_pump.h"
#include "qhost/options.h"

namespace {

// Besides help, this text follows every bad option and unknown verb. The defaults it quotes
// (44100, 512, 200) repeat the initializers in Options, so change both together.
const char kUsage[] =
    "usage: qhost VERB [options] [MEDIA...]\n"
    "verbs:\n"
    "  render   play MEDIA through the plug-in, as the host does, into a WAV file; MEDIA become the\n"
    "           plug-in's playlist, which it follows under --loop and --single-play; names the files\n"
    "           that did not play, and exits with 3 when none did\n"
    "  soak     load, start, stop and destroy the effect --cycles times; print handle count and memory\n"
    "  decode   decode one file's sound through a DirectShow chain like the plug-in's, with no clock; print the speed\n"
    "  gui      show the plug-in's window and run the host in real time until the window is closed;\n"
    "           MEDIA are dropped onto its playlist, --state keeps the playlist across runs\n"
    "  info     have the plug-in write each MEDIA file's video information file (MEDIA.quota); print its path\n"
    "  values   print each value the plug-in declares (\"Codecs Found\", ...) with its current text; with one\n"
    "           MEDIA file, once the plug-in has opened it\n"
    "  help     this text\n"
    "options:\n"
    "  --plugin DLL       the effect library (default: sonavire.dll beside qhost.exe)\n"
    "  --rate HZ          host sample rate (default 44100)\n"
    "  --block FRAMES     host block size (default 512)\n"
    "  --speed X          process at X times real time; 0 = unpaced (blocks the plug-in has not decoded\n"
    "                     yet are silence); auto = as fast as the plug-in delivers, waiting for decoding\n"
    "                     where it has not caught up (default: auto for render --out, otherwise 1)\n"
    "  --max-seconds S    stop after S seconds of host time (decode: of wall time)\n"
    "  --out FILE.wav     write the host's two channels as 16-bit stereo\n"
    "  --state FILE       keep the plug-in's saved state in FILE (render: without MEDIA, play its playlist)\n"
    "  --loop             render: the playlist's Loop option\n"
    "  --single-play      render: the playlist's Single Play option\n"
    "  --log FILE         also write the plug-in's log lines to FILE\n"
    "  --instance N       the instance number the host reports (default 0)\n"
    "  --cycles N         soak: number of cycles (default 200)\n"
    "  --transport        soak: keep one effect object; each cycle starts, changes file, seeks, pauses, scans, stops\n"
    "  --files            soak: keep one effect object; each cycle plays the next MEDIA file at --speed until it\n"
    "                     has sounded for --max-seconds (default 1), then stops\n"
    "  --trace            print the plug-in's value declarations and every notification as it arrives\n"
    "  --timings          render: print Process's cost per block, the longest hold-up of the processing thread (from\n"
    "                     asking for the host lock to Process returning) and the audio queue's levels\n"
    "  --seek-at T=MS     render: seek to MS milliseconds when the host time reaches T seconds (repeatable)\n"
    "  --video            render: show the plug-in's render window on top while playing (real time only)\n"
    "  --snap S=FILE.png  render: save the render window's picture when the audio position first reaches\n"
    "                     S seconds of media time (repeatable; implies --video);\n"
    "                     gui: save the main window's picture at S seconds of host time\n"
    "  --snap-every S     render: every S seconds of host time, read the frame code of a time-coded clip\n"
    "                     from the render window and print it with the audio position (implies --video)\n"
    "  --code-fps FPS     render: the time-coded clip's frame rate, to print each sample's frame time\n";

// Takes the whole text or fails: wcstod leaves end at the first character it could not use, so
// "1.5x" fails on the x and an empty text fails because end has not moved. *out is written even on
// failure.
bool ParseDouble(const wchar_t* text, double* out) {
  wchar_t* end = nullptr;
  *out = std::wcstod(text, &end);
  return end && end != text && *end == 0;
}

// Base 10 only: "010" is 10, and "0x10" stops at the x and fails. An overlong number is clamped by
// wcstol, not refused, so --rate 9999999999 becomes 2147483647 and it is the caller's range check
// that turns it down.
bool ParseInt(const wchar_t* text, int* out) {
  wchar_t* end = nullptr;
  long v = std::wcstol(text, &end, 10);
  *out = static_cast<int>(v);
  return end && end != text && *end == 0;
}

// A multiple of real time (0: unpaced), or "auto": as the plug-in delivers.
bool ParseSpeed(const wchar_t* text, double* out) {
  // The word has to be caught before ParseDouble, which would refuse it. Its marker travels in the
  // same double as the ordinary speeds.
  if (!std::wcscmp(text, L"auto")) {
    *out = qhost::BlockPump::kAsDelivered;
    return true;
  }
  // Zero must pass, since it means unpaced. A negative number is refused, as is NaN, for which the
  // comparison is false.
  return ParseDouble(text, out) && *out >= 0;
}

// "T=MS": host seconds and a position in milliseconds.
bool ParseSeekAt(const wchar_t* text, qhost::SeekAt* out) {
  const std::wstring s = text;
  // "12.5=3000" gives hostSeconds 12.5 and ms 3000. With either side empty, as in "=3000" or
  // "12=", the number parser fails on the empty text.
  const size_t eq = s.find(L'=');
  if (eq == std::wstring::npos) return false;
  const std::wstring seconds = s.substr(0, eq), ms = s.substr(eq + 1);
  return ParseDouble(seconds.c_str(), &out->hostSeconds) && out->hostSeconds >= 0 && ParseInt(ms.c_str(), &out->ms) &&
         out->ms >= 0;
}

// "S=FILE.png": media seconds and where the picture goes.
bool ParseSnap(const wchar_t* text, qhost::Snapshot* out) {
  const std::wstring s = text;
  const size_t eq = s.find(L'=');
  if (eq == std::wstring::npos) return false;
  const std::wstring seconds = s.substr(0, eq);
  // The split is at the first equals sign, so the path may contain others.
  out->path = s.substr(eq + 1);
  const size_t n = out->path.size();
  // n > 4 keeps n - 4 from wrapping below zero and also demands a name before the extension:
  // ".png" alone has 4 characters and is refused. For "3=a.PNG" n is 5, the comparison starts at
  // index 1, and case does not matter.
  return ParseDouble(seconds.c_str(), &out->seconds) && out->seconds >= 0 && n > 4 &&
         _wcsicmp(out->path.c_str() + n - 4, L".png") == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  qhost::Options o;
  // argc is tested first because argv[1] is null without arguments. A missing verb is an error,
  // with the text on stderr and exit code 2; help that was asked for goes to stdout with 0.
  if (argc < 2 || !std::wcscmp(argv[1], L"help") || !std::wcscmp(argv[1], L"--help")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  // The verb is stored unchecked. An unknown one is reported only at the end, so a bad option
  // after it is reported first.
  o.verb = argv[1];
  // Tells an explicit "--speed 1" from the default, which has the same value; only the default may
  // be replaced by auto further down.
  bool speedGiven = false;
  // Options and media may be mixed in any order. A repeated single option keeps its last value,
  // while --snap, --seek-at and media add up in the order given.
  for (int i = 2; i < argc; ++i) {
    const std::wstring a = argv[i];
    // Takes the next argument and advances i, so the loop does not see it again. It is taken
    // whatever it looks like: "--out --loop" names a file "--loop". At the end of the line it
    // fails and leaves v null.
    auto value = [&](const wchar_t*& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    // Stays null for an option without a value; the error message below relies on that.
    const wchar_t* v = nullptr;
    bool ok = true;
    // In this chain && keeps a null v from being used, and the comma with true turns a string
    // assignment into a success. Numbers are range-checked in the same expression, and speedGiven
    // is set only once the speed has parsed.
    if (a == L"--plugin") ok = value(v) && (o.plugin = v, true);
    else if (a == L"--rate") ok = value(v) && ParseInt(v, &o.rate) && o.rate >= 1000 && o.rate <= 384000;
    else if (a == L"--block") ok = value(v) && ParseInt(v, &o.block) && o.block >= 16 && o.block <= 65536;
    else if (a == L"--speed") ok = value(v) && ParseSpeed(v, &o.speed) && (speedGiven = true);
    else if (a == L"--max-seconds") ok = value(v) && ParseDouble(v, &o.maxSeconds) && o.maxSeconds >= 0;
    else if (a == L"--out") ok = value(v) && (o.out = v, true);
    else if (a == L"--state") ok = value(v) && (o.state = v, true);
    else if (a == L"--log") ok = value(v) && (o.log = v, true);
    else if (a == L"--instance") ok = value(v) && ParseInt(v, &o.instance);
    else if (a == L"--cycles") ok = value(v) && ParseInt(v, &o.cycles) && o.cycles > 0;
    else if (a == L"--transport") o.soakTransport = true;
    else if (a == L"--files") o.soakFiles = true;
    else if (a == L"--trace") o.trace = true;
    else if (a == L"--timings") o.timings = true;
    else if (a == L"--video") o.video = true;
    else if (a == L"--loop") o.loop = true;
    else if (a == L"--single-play") o.singlePlay = true;
    else if (a == L"--snap") {
      // Parsed into a local first, so that a half-read snapshot never reaches the list.
      qhost::Snapshot snap{};
      ok = value(v) && ParseSnap(v, &snap);
      if (ok) o.snaps.push_back(snap);
    }
    else if (a == L"--snap-every") ok = value(v) && ParseDouble(v, &o.snapEvery) && o.snapEvery > 0;
    else if (a == L"--code-fps") ok = value(v) && ParseDouble(v, &o.codeFps) && o.codeFps > 0;
    else if (a == L"--seek-at") {
      // Seeks are appended in command-line order; nothing here sorts them by time.
      qhost::SeekAt seek{};
      ok = value(v) && ParseSeekAt(v, &seek);
      if (ok) o.seeks.push_back(seek);
    }
    else if (a.size() > 2 && a.compare(0, 2, L"--") == 0) ok = false;
    else o.media.push_back(a);
    // One exit for a missing value, a value out of range and an unknown option. A single-dash
    // argument is not an option here: it went to media.
    if (!ok) {
      // "--rate 5" prints both the option and its value; a missing value or an unknown option
      // prints just the argument itself.
      std::fprintf(stderr, "qhost: bad option %ls%s%ls\n", a.c_str(), v ? " " : "", v ? v : L"");
      if (a == L"--snap") std::fprintf(stderr, "qhost: --snap wants SECONDS=FILE.png, SECONDS at least 0\n");
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // An empty --plugin value counts as not given.
  if (o.plugin.empty()) o.plugin = qhost::DefaultPluginPath();
  // gui's snapshots are of its main window; render's of the render window.
  if (o.verb != L"gui" && (!o.snaps.empty() || o.snapEvery > 0)) o.video = true;
  // A render into a file runs as fast as the plug-in delivers; one that
  // shows the picture, or writes nothing, runs in real time.
  if (!speedGiven && o.verb == L"render" && !o.out.empty() && !o.video) o.speed = qhost::BlockPump::kAsDelivered;
  if ((o.video || o.snapEvery > 0) && o.verb != L"render") {
    // Since snapshots have already switched video on for every verb but gui, "soak --snap" ends
    // here too, while "gui --snap" passes. snapEvery has its own test because gui does not get
    // video from it.
    std::fprintf(stderr, "qhost: --video and --snap-every belong to render, --snap to render and gui\n");
    return 2;
  }
  // The picture runs on wall-clock time: the sound must too, or the
  // presentation cannot follow it.
  if (o.video && o.speed != 1.0) {
    // The default 1.0 and a typed "1" are the same double, so the exact comparison holds. "render
    // --out a.wav --video" does not end here, because video kept the speed from being changed to
    // auto above.
    std::fprintf(stderr, "qhost: --video and --snap need real-time blocks; leave --speed at 1\n");
    return 2;
  }
  // All option checks are done before a verb starts, and the verb's result becomes the exit code
  // of the process.
  if (o.verb == L"render") return qhost::RunRender(o);
  if (o.verb == L"soak") return qhost::RunSoak(o);
  if (o.verb == L"decode") return qhost::RunDecode(o);
  if (o.verb == L"info") return qhost::RunInfo(o);
  if (o.verb == L"values") return qhost::RunValues(o);
  if (o.verb == L"gui") return qhost::RunGui(o);
  // "help" is recognised only as the first argument and has returned long before this point.
  std::fprintf(stderr, "qhost: unknown verb %ls\n", o.verb.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}
