// The plug-in and the host load on every Windows edition: their import tables
// name only DLLs that every supported edition ships (no Media Foundation,
// which N and KN editions and servers may lack, and no compiler runtime), and
// where Media Foundation is missing the plug-in still loads and converts the
// sound with its own resampler. The second part runs in a process where Wine
// disables mfplat.dll (see tests/CMakeLists.txt).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/audio/format_converter.h"
#include "qhost/render_session.h"
#include "tests/signal_analysis.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// ------------------------------------------------------- the import tables

// What the image file's import directories name, lower-case: the ordinary
// imports and the delay-loaded ones. Empty names and a `problem` text when
// the file cannot be read as a 32-bit PE image.
struct ImportList {
  std::vector<std::string> dlls;
  std::string problem;
};

class PeImage {
 public:
  explicit PeImage(std::string bytes) : bytes_(std::move(bytes)) {}

  bool Parse(std::string* problem) {
    std::uint32_t peOffset = 0;
    if (!Read(0x3C, &peOffset) || bytes_.compare(0, 2, "MZ") != 0) return Fail(problem, "no DOS header");
    if (bytes_.compare(peOffset, 4, std::string("PE\0\0", 4)) != 0) return Fail(problem, "no PE signature");
    const std::uint32_t fileHeader = peOffset + 4;
    std::uint16_t sections = 0, optionalSize = 0, magic = 0;
    if (!Read(fileHeader + 2, &sections) || !Read(fileHeader + 16, &optionalSize)) return Fail(problem, "short");
    optional_ = fileHeader + 20;
    if (!Read(optional_, &magic) || magic != 0x10B) return Fail(problem, "not a 32-bit image");
    for (std::uint16_t i = 0; i < sections; ++i) {
      const std::uint32_t at = optional_ + optionalSize + i * 40u;
      Section s;
      if (!Read(at + 8, &s.virtualSize) || !Read(at + 12, &s.rva) || !Read(at + 16, &s.rawSize) ||
          !Read(at + 20, &s.rawOffset))
        return Fail(problem, "short section table");
      sections_.push_back(s);
    }
    return true;
  }

  // The RVA and size of data directory `index` (1 imports, 13 delay imports).
  bool Directory(int index, std::uint32_t* rva, std::uint32_t* size) const {
    return Read(optional_ + 96 + index * 8, rva) && Read(optional_ + 100 + index * 8, size);
  }

  // The file offset of an RVA, or 0 when no section holds it.
  std::uint32_t Offset(std::uint32_t rva) const {
    for (const Section& s : sections_) {
      const std::uint32_t extent = std::max(s.virtualSize, s.rawSize);
      if (rva >= s.rva && rva < s.rva + extent) return rva - s.rva + s.rawOffset;
    }
    return 0;
  }

  template <typename T>
  bool Read(std::uint32_t offset, T* value) const {
    if (offset + sizeof(T) > bytes_.size() || offset + sizeof(T) < offset) return false;
    std::memcpy(value, bytes_.data() + offset, sizeof(T));
    return true;
  }

  std::string NameAt(std::uint32_t rva) const {
    const std::uint32_t at = Offset(rva);
    if (at == 0 || at >= bytes_.size()) return {};
    std::string name(bytes_.c_str() + at);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  }

 private:
  struct Section {
    std::uint32_t virtualSize = 0, rva = 0, rawSize = 0, rawOffset = 0;
  };
  static bool Fail(std::string* problem, const char* why) {
    *problem = why;
    return false;
  }

  std::string bytes_;
  std::uint32_t optional_ = 0;
  std::vector<Section> sections_;
};

ImportList ReadImports(const std::wstring& path) {
  ImportList list;
  PeImage image(ReadTextFile(path));
  if (!image.Parse(&list.problem)) return list;
  // Each directory is a table of fixed-size records ending in one of zeros;
  // the DLL's name is the RVA at nameField.
  const struct {
    int directory;
    std::uint32_t recordSize, nameField;
  } tables[] = {{1, 20, 12}, {13, 32, 4}};
  for (const auto& t : tables) {
    std::uint32_t rva = 0, size = 0;
    if (!image.Directory(t.directory, &rva, &size) || rva == 0) continue;
    const std::uint32_t start = image.Offset(rva);
    if (start == 0) {
      list.problem = "import directory outside every section";
      return list;
    }
    for (std::uint32_t at = start;; at += t.recordSize) {
      std::uint32_t nameRva = 0;
      if (!image.Read(at + t.nameField, &nameRva)) {
        list.problem = "import table runs past the file";
        return list;
      }
      if (nameRva == 0) break;
      list.dlls.push_back(image.NameAt(nameRva));
    }
  }
  return list;
}

// The DLLs every Windows edition the plug-in supports (7 and later, N and KN
// editions and servers included) has in its system folder. msvcrt.dll is the
// system's own C library, not a compiler's redistributable runtime.
const char* const kSystemDlls[] = {
    "kernel32.dll", "user32.dll",   "gdi32.dll",   "advapi32.dll", "ole32.dll", "oleaut32.dll", "comdlg32.dll",
    "comctl32.dll", "shell32.dll",  "shlwapi.dll", "winmm.dll",    "version.dll", "msvcrt.dll",
};

bool IsSystemDll(const std::string& name) {
  return std::find_if(std::begin(kSystemDlls), std::end(kSystemDlls),
                      [&](const char* s) { return name == s; }) != std::end(kSystemDlls);
}

}  // namespace

// The reader itself, on a file whose imports are known: this test program is
// linked like the DLL, so it imports kernel32 and msvcrt and nothing from
// Media Foundation.
TEST(Imports, ReaderFindsTheKnownImportsOfThisProgram) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const ImportList list = ReadImports(self);
  ASSERT_TRUE(list.problem.empty()) << list.problem;
  EXPECT_NE(std::find(list.dlls.begin(), list.dlls.end(), "kernel32.dll"), list.dlls.end());
  EXPECT_NE(std::find(list.dlls.begin(), list.dlls.end(), "msvcrt.dll"), list.dlls.end());
  // A file that is not an image is refused, not read as one.
  const std::wstring text = ScratchDir() + L"not-an-image.dll";
  FILE* f = _wfopen(text.c_str(), L"wb");
  ASSERT_TRUE(f);
  std::fputs("MZ but nothing more", f);
  std::fclose(f);
  EXPECT_FALSE(ReadImports(text).problem.empty());
}

TEST(Imports, PluginAndHostImportOnlySystemDlls) {
  for (const wchar_t* file : {L"sonavire.dll", L"qhost.exe"}) {
    const std::wstring path = BinDir() + file;
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    const ImportList list = ReadImports(path);
    ASSERT_TRUE(list.problem.empty()) << list.problem;
    ASSERT_FALSE(list.dlls.empty());
    for (const std::string& dll : list.dlls) EXPECT_TRUE(IsSystemDll(dll)) << "imports " << dll;
  }
}

// ------------------------------------------- without Media Foundation

namespace {

// The ctest entry that disables mfplat.dll sets this too, so that these
// tests run only where the condition holds.
bool WithoutMediaFoundation() { return std::getenv("SONAVIRE_NO_MFPLAT") != nullptr; }

}  // namespace

TEST(NoMediaFoundation, ConverterResamplesWithoutIt) {
  if (!WithoutMediaFoundation()) GTEST_SKIP() << "runs where Wine disables mfplat.dll";
  ASSERT_EQ(LoadLibraryW(L"mfplat.dll"), nullptr) << "the condition under test: no Media Foundation";
  WAVEFORMATEX in = {};
  in.wFormatTag = WAVE_FORMAT_PCM;
  in.nChannels = 2;
  in.nSamplesPerSec = 44100;
  in.wBitsPerSample = 16;
  in.nBlockAlign = 4;
  in.nAvgBytesPerSec = 44100 * 4;
  sonavire::AudioFormatConverter conv;
  ASSERT_TRUE(conv.Configure(&in, 48000));
  EXPECT_EQ(conv.Path(), sonavire::ResamplerPath::kOwn);
  // One second of input leaves as one second at the output rate.
  const std::vector<BYTE> second(44100 * 4, 0);
  std::vector<std::uint8_t> out;
  conv.Convert(second.data(), static_cast<long>(second.size()), out);
  conv.Drain(out);
  EXPECT_EQ(out.size(), 48000u * 4);
}

// The real DLL through qhost's host: it loads, and a 44.1 kHz file played at
// 48 kHz (Wine's grabber hands over the file's own rate, so the plug-in
// converts) keeps both tones' pitch and stays clean.
TEST(NoMediaFoundation, PluginLoadsAndConvertsTheSound) {
  if (!WithoutMediaFoundation()) GTEST_SKIP() << "runs where Wine disables mfplat.dll";
  qhost::HostSettings settings;
  settings.sampleRate = 48000;
  auto host = MakeHost(settings);
  ASSERT_TRUE(host);
  qhost::RenderConfig c;
  c.media = {Media(L"tone-1k-1k5-44k1.wav")};
  c.speed = 8.0;
  c.maxSeconds = 30;
  c.keepSamples = true;
  const qhost::RenderResult r = qhost::Render(*host, c);
  ASSERT_EQ(r.filesPlayed, 1);
  ASSERT_GE(r.firstSoundBlock, 0) << "no block had sound";
  const size_t start = static_cast<size_t>(r.firstSoundBlock) * 512;
  ASSERT_GT(r.left.size(), start + 48000 * 2 + 4800);
  const std::vector<double> left(r.left.begin() + start + 4800, r.left.begin() + start + 4800 + 96000);
  const std::vector<double> right(r.right.begin() + start + 4800, r.right.begin() + start + 4800 + 96000);
  EXPECT_NEAR(EstimateFrequency(left, 48000), 1000.0, 1.0);
  EXPECT_NEAR(EstimateFrequency(right, 48000), 1500.0, 1.5);
  EXPECT_LT(ThdPlusNoiseDb(left, 48000, 1000.0), -75.0);
}
