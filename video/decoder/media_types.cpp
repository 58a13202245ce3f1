/*
 * Translates between DirectShow media types and FrameLayout. ParseInputType turns an offered input
 * type into a layout and frame time, and OutputType builds the output types from that, one per
 * entry of kOutputSubtypes. ParseOutputType reads an output type back, whether built here or
 * altered by a receiver, and yields the layout to write. Whatever does not match exactly gives an
 * empty result, which the pins report as a refused type or the end of the list.
 */
#include "video/decoder/media_types.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <iterator>

#include "platform/guid_parse.h"

namespace sonavire::vdec {

namespace {

// The first character goes into the lowest byte, so "YV12" becomes 0x32315659. The BYTE casts keep
// a negative char from spreading its sign into the higher bytes.
constexpr DWORD FourCC(const char (&code)[5]) {
  return DWORD(BYTE(code[0])) | DWORD(BYTE(code[1])) << 8 | DWORD(BYTE(code[2])) << 16 | DWORD(BYTE(code[3])) << 24;
}

// FourCC subtypes: the FourCC followed by the fixed tail of the media
// subtype range reserved for them.
constexpr GUID FourCCSubtype(const char (&code)[5]) {
  GUID guid = GuidFromString("{00000000-0000-0010-8000-00AA00389B71}");
  guid.Data1 = FourCC(code);
  return guid;
}

constexpr GUID kSubtypeRgb32 = GuidFromString("{E436EB7E-524F-11CE-9F53-0020AF0BA770}");
constexpr GUID kSubtypeRgb565 = GuidFromString("{E436EB7B-524F-11CE-9F53-0020AF0BA770}");

// The colour masks sit where a VIDEOINFO keeps its colour table, right
// after the bitmap header.
static_assert(offsetof(VIDEOINFO, dwBitMasks) == sizeof(VIDEOINFOHEADER), "masks follow the header");
// Ends with the masks, short of a whole VIDEOINFO, whose union has room for a full colour table.
// Nothing past dwBitMasks may be touched in a block of this size.
constexpr ULONG kRgb565FormatSize = sizeof(VIDEOINFOHEADER) + sizeof(kRgb565Masks);

// The block's size is checked before its header is used. The result points into type.pbFormat, so
// it lasts only as long as that block does.
const BITMAPINFOHEADER* BitmapHeader(const AM_MEDIA_TYPE& type) {
  if (!type.pbFormat) return nullptr;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  }
  if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
  }
  return nullptr;
}

// Call only after BitmapHeader has accepted the type: neither pbFormat nor cbFormat is checked
// here, and any format other than FORMAT_VideoInfo is read as a VIDEOINFOHEADER2.
REFERENCE_TIME AvgTimePerFrame(const AM_MEDIA_TYPE& type) {
  if (type.formattype == FORMAT_VideoInfo) return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
  return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame;
}

// The spacing whose size is the one the format states; a stated size of 0
// means the plain DirectShow spacing.
std::optional<FrameLayout> PlanarInputLayout(int width, int height, DWORD statedSize, bool vFirst) {
  constexpr PlanarSpacing kCandidates[] = {PlanarSpacing::kHalfDown, PlanarSpacing::kHalfUp,
                                           PlanarSpacing::kGstAligned};
  // The first match wins, so the order of kCandidates matters where sizes coincide. At 6 x 4, a
  // stated 36 fits both half spacings and picks kHalfDown, 48 picks kGstAligned, and 40 fits none
  // and is refused.
  for (PlanarSpacing spacing : kCandidates) {
    auto layout = Planar420Layout(width, height, spacing, vFirst);
    if (layout && (statedSize == 0 || layout->size == statedSize)) return layout;
  }
  return std::nullopt;
}

std::optional<FrameLayout> OutputLayout(const OutputSubtype& out, int width, int height, bool bottomUp) {
  if (out.format == PixelFormat::kPlanar420) {
    return Planar420Layout(width, height, PlanarSpacing::kHalfDown, /*vFirst=*/true);
  }
  return PackedLayout(out.format, width, height, bottomUp);
}

// Division rather than masking, so the alignment need not be a power of two: 1920 aligned to 256
// is 2048. An alignment of 0 or 1 changes nothing.
size_t AlignUp(size_t n, size_t alignment) { return alignment > 1 ? (n + alignment - 1) / alignment * alignment : n; }

// Bytes per pixel of the first plane, by which a row's length in bytes
// becomes the bitmap header's width.
size_t PixelBytes(PixelFormat format) {
  switch (format) {
    case PixelFormat::kPlanar420:
      return 1;
    case PixelFormat::kRgb32:
      return 4;
    default:
      return 2;
  }
}

// The buffer a bitmap header of this format describes: rows of biWidth
// pixels (whole 32-bit words for 16-bit formats, as in a bitmap).
size_t HeaderStride(PixelFormat format, LONG biWidth) {
  // A width of zero or less gives a stride of 0, which BufferLayout refuses as shorter than a
  // tight row.
  return biWidth > 0 ? TightRowBytes(format, static_cast<int>(biWidth)) : 0;
}

}  // namespace

// RGB565 has no entry, in keeping with ConvertFrame, which does not read it. YV12 alone has V
// before U.
const InputSubtype kInputSubtypes[5] = {
    {FourCCSubtype("I420"), PixelFormat::kPlanar420, 12, false},
    {FourCCSubtype("IYUV"), PixelFormat::kPlanar420, 12, false},
    {FourCCSubtype("YV12"), PixelFormat::kPlanar420, 12, true},
    {FourCCSubtype("YUY2"), PixelFormat::kYuy2, 16, false},
    {kSubtypeRgb32, PixelFormat::kRgb32, 32, false},
};

// The order here is the order in which types are offered, since OutputType takes its index
// straight into this table.
const OutputSubtype kOutputSubtypes[4] = {
    {FourCCSubtype("YV12"), PixelFormat::kPlanar420, 12, FourCC("YV12")},
    {FourCCSubtype("YUY2"), PixelFormat::kYuy2, 16, FourCC("YUY2")},
    {kSubtypeRgb32, PixelFormat::kRgb32, 32, BI_RGB},
    {kSubtypeRgb565, PixelFormat::kRgb565, 16, BI_BITFIELDS},
};

std::optional<InputVideo> ParseInputType(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Video) return std::nullopt;
  const BITMAPINFOHEADER* header = BitmapHeader(type);
  if (!header) return std::nullopt;
  for (const InputSubtype& in : kInputSubtypes) {
    if (in.subtype != type.subtype) continue;
    if (header->biBitCount != in.bitCount) return std::nullopt;
    const bool rgb = in.format == PixelFormat::kRgb32;
    // A YUV header must repeat the FourCC that begins its subtype, so YV12 data labelled I420 in
    // the header is refused.
    if (rgb ? header->biCompression != BI_RGB : header->biCompression != in.subtype.Data1) return std::nullopt;
    const int width = header->biWidth;
    const int height = std::abs(header->biHeight);
    std::optional<FrameLayout> layout;
    if (in.format == PixelFormat::kPlanar420) {
      layout = PlanarInputLayout(width, height, header->biSizeImage, in.vFirst);
    } else {
      // YUV is top-down whatever the sign; RGB with a positive height is not.
      layout = PackedLayout(in.format, width, height, rgb && header->biHeight > 0);
      // Padding after the last row does no harm; too little space does.
      if (layout && header->biSizeImage != 0 && header->biSizeImage < layout->size) layout.reset();
    }
    if (!layout) return std::nullopt;
    return InputVideo{*layout, AvgTimePerFrame(type)};
  }
  return std::nullopt;
}

OutputPadding PaddingFromEnvironment() {
  // Padded heights are whole macroblock rows.
  constexpr int kPaddedHeightAlignment = 16;
  wchar_t text[16] = {};
  const DWORD n = GetEnvironmentVariableW(L"SONAVIRE_VDEC_ROW_ALIGN", text, std::size(text));
  // The call returns 0 for a variable that is not set, and the length needed, at least 16 here,
  // when the text does not fit. Either way there is no padding.
  if (n == 0 || n >= std::size(text)) return {};
  const long alignment = std::wcstol(text, nullptr, 10);
  // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32, so 48
  // is refused. Text that is not a number parses as 0 and fails the lower limit.
  if (alignment < 4 || alignment > 4096 || (alignment & (alignment - 1)) != 0) return {};
  return {static_cast<int>(alignment), kPaddedHeightAlignment};
}

std::optional<OwnedMediaType> OutputType(size_t index, const InputVideo& input, const OutputPadding& padding) {
  if (index >= std::size(kOutputSubtypes)) return std::nullopt;
  const OutputSubtype& out = kOutputSubtypes[index];
  const int width = input.layout.width, height = input.layout.height;
  // RGB is offered bottom-up, as bitmaps are.
  std::optional<FrameLayout> layout;
  LONG headerWidth = width, headerHeight = height;
  const bool padded = padding.rowAlignment > 0;
  // With a row alignment of 256, 1920 x 1080 YV12 gets a stride of 2048 and 1088 rows, and the
  // header states 2048 x 1088. Alignments from PaddingFromEnvironment are multiples of 4, so
  // dividing the stride by PixelBytes leaves no remainder.
  if (padded) {
    const size_t stride = AlignUp(TightRowBytes(out.format, width), static_cast<size_t>(padding.rowAlignment));
    const int rows = static_cast<int>(AlignUp(static_cast<size_t>(height), static_cast<size_t>(padding.heightAlignment)));
    layout = BufferLayout(out.format, width, height, stride, rows, /*bottomUp=*/true);
    headerWidth = static_cast<LONG>(stride / PixelBytes(out.format));
    headerHeight = rows;
  } else {
    layout = OutputLayout(out, width, height, /*bottomUp=*/true);
  }
  if (!layout) return std::nullopt;

  OwnedMediaType type;
  const bool masks = out.compression == BI_BITFIELDS;
  // Only the BI_BITFIELDS type gets room for masks, so dwBitMasks may be written only when masks
  // is set.
  auto* info = reinterpret_cast<VIDEOINFO*>(type.AllocFormat(masks ? kRgb565FormatSize : sizeof(VIDEOINFOHEADER)));
  if (!info) return std::nullopt;
  type->majortype = MEDIATYPE_Video;
  type->subtype = out.subtype;
  type->formattype = FORMAT_VideoInfo;
  type->bFixedSizeSamples = TRUE;
  type->bTemporalCompression = FALSE;
  type->lSampleSize = static_cast<ULONG>(layout->size);
  info->AvgTimePerFrame = input.avgTimePerFrame;
  // The header now states the buffer's size, so the rectangles carry the picture's.
  // ParseOutputType relies on rcTarget to tell the two apart.
  if (padded) info->rcSource = info->rcTarget = RECT{0, 0, width, height};
  BITMAPINFOHEADER& header = info->bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = headerWidth;
  header.biHeight = headerHeight;
  header.biPlanes = 1;
  header.biBitCount = out.bitCount;
  header.biCompression = out.compression;
  header.biSizeImage = static_cast<DWORD>(layout->size);
  if (masks) {
    std::copy(std::begin(kRgb565Masks), std::end(kRgb565Masks), info->dwBitMasks);
  }
  return type;
}

std::optional<FrameLayout> ParseOutputType(const AM_MEDIA_TYPE& type, const InputVideo& input) {
  if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo || !type.pbFormat ||
      type.cbFormat < sizeof(VIDEOINFOHEADER)) {
    return std::nullopt;
  }
  const auto* info = reinterpret_cast<const VIDEOINFO*>(type.pbFormat);
  const BITMAPINFOHEADER& header = info->bmiHeader;
  for (const OutputSubtype& out : kOutputSubtypes) {
    if (out.subtype != type.subtype) continue;
    if (header.biBitCount != out.bitCount || header.biCompression != out.compression) return std::nullopt;
    if (out.compression == BI_BITFIELDS) {
      // This has to come before the comparison, which reads the masks beyond the VIDEOINFOHEADER
      // checked for above.
      if (type.cbFormat < kRgb565FormatSize) return std::nullopt;
      if (!std::equal(std::begin(kRgb565Masks), std::end(kRgb565Masks), info->dwBitMasks)) return std::nullopt;
    }
    const int width = input.layout.width, height = input.layout.height;
    const int rows = std::abs(header.biHeight);
    // A negative height asks for top-down RGB; YUV is top-down either way.
    const bool bottomUp = header.biHeight > 0;
    const RECT& target = info->rcTarget;
    // An empty target rectangle means no padding, so the header's size must be the picture's own.
    if (target.right <= target.left || target.bottom <= target.top) {
      if (header.biWidth != width || rows != height) return std::nullopt;
      return OutputLayout(out, width, height, bottomUp);
    }
    // Only a picture at the buffer's top-left corner is written.
    if (target.left != 0 || target.top != 0 || target.right != width || target.bottom != height) return std::nullopt;
    // Here the header describes the buffer: a biWidth of 2048 for YV12 gives back the 2048-byte
    // stride. BufferLayout refuses a buffer narrower or lower than the picture.
    return BufferLayout(out.format, width, height, HeaderStride(out.format, header.biWidth), rows, bottomUp);
  }
  return std::nullopt;
}

}  // namespace sonavire::vdec
