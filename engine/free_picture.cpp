/*
 * Judges what a splitter offers on its picture output and whether a standby graph may keep it.
 * FreePictureOf fetches the first video type on offer and passes it to ClassifyFreePicture, which
 * takes the size from the format block and the kind from the subtype. StandbyHoldsPicture then
 * decides on that result alone. Nothing is kept between calls.
 */
#include "engine/free_picture.h"

#include <dvdmedia.h>
#include <uuids.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "engine/graph_helpers.h"
#include "platform/media_type.h"

namespace sonavire {

namespace {

// Subtypes made from a FOURCC carry it in their first field, with this tail.
bool IsFourccSubtype(const GUID& g) {
  static const GUID base = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  return g.Data2 == base.Data2 && g.Data3 == base.Data3 && std::equal(std::begin(g.Data4), std::end(g.Data4), base.Data4);
}

constexpr DWORD Fourcc(char a, char b, char c, char d) {
  // The first character lands in the lowest byte, as in a subtype's Data1: YUY2 gives 0x32595559.
  return static_cast<DWORD>(static_cast<unsigned char>(a)) | static_cast<DWORD>(static_cast<unsigned char>(b)) << 8 |
         static_cast<DWORD>(static_cast<unsigned char>(c)) << 16 | static_cast<DWORD>(static_cast<unsigned char>(d)) << 24;
}

// Pictures as samples, planar or packed.
bool IsDecodedFourcc(DWORD code) {
  static const DWORD raw[] = {Fourcc('I', '4', '2', '0'), Fourcc('I', 'Y', 'U', 'V'), Fourcc('Y', 'V', '1', '2'),
                              Fourcc('N', 'V', '1', '2'), Fourcc('N', 'V', '2', '1'), Fourcc('Y', 'U', 'Y', '2'),
                              Fourcc('Y', 'U', 'Y', 'V'), Fourcc('U', 'Y', 'V', 'Y'), Fourcc('Y', 'V', 'Y', 'U'),
                              Fourcc('A', 'Y', 'U', 'V'), Fourcc('Y', 'V', '1', '6'), Fourcc('Y', '4', '1', 'P'),
                              Fourcc('Y', '8', '0', '0'), Fourcc('G', 'R', 'E', 'Y'), Fourcc('P', '0', '1', '0')};
  return std::find(std::begin(raw), std::end(raw), code) != std::end(raw);
}

// The RGB subtypes are GUIDs of their own without the FOURCC tail, so they are compared whole.
bool IsRgbSubtype(const GUID& g) {
  static const GUID* const rgb[] = {&MEDIASUBTYPE_RGB1,   &MEDIASUBTYPE_RGB4,   &MEDIASUBTYPE_RGB8,
                                    &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB24,
                                    &MEDIASUBTYPE_RGB32,  &MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_ARGB1555,
                                    &MEDIASUBTYPE_ARGB4444};
  for (const GUID* s : rgb)
    if (g == *s) return true;
  return false;
}

// The block is cast only once its type and length both match; other formats give null, which
// leaves the size at 0 x 0.
const BITMAPINFOHEADER* BitmapHeader(const AM_MEDIA_TYPE& t) {
  if (!t.pbFormat) return nullptr;
  if (t.formattype == FORMAT_VideoInfo && t.cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader;
  if (t.formattype == FORMAT_VideoInfo2 && t.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(t.pbFormat)->bmiHeader;
  return nullptr;
}

}  // namespace

FreePicture ClassifyFreePicture(const AM_MEDIA_TYPE* type) {
  FreePicture p;
  if (!type || type->majortype != MEDIATYPE_Video) return p;
  const BITMAPINFOHEADER* bmi = BitmapHeader(*type);
  if (bmi) {
    p.width = static_cast<int>(bmi->biWidth);
    // A negative biHeight marks a top-down picture: -360 becomes 360 rows.
    p.height = std::abs(static_cast<int>(bmi->biHeight));
  }
  const bool decoded = IsRgbSubtype(type->subtype) ||
                       (IsFourccSubtype(type->subtype) && IsDecodedFourcc(type->subtype.Data1));
  // A subtype on neither list counts as compressed, which StandbyHoldsPicture accepts at any size.
  // A further raw format must therefore be listed above to fall under the pixel limit.
  p.kind = decoded ? FreePicture::kDecoded : FreePicture::kCompressed;
  return p;
}

FreePicture FreePictureOf(IBaseFilter* splitter) {
  AM_MEDIA_TYPE* first = nullptr;
  // The pin is dropped at once; only the type is needed, and it is owned here from now on.
  if (!FindOutputPinOfMajorType(splitter, MEDIATYPE_Video, &first)) return {};
  struct Free {
    void operator()(AM_MEDIA_TYPE* t) const { DeleteMediaType(t); }
  };
  const std::unique_ptr<AM_MEDIA_TYPE, Free> type(first);
  return ClassifyFreePicture(type.get());
}

bool StandbyHoldsPicture(const FreePicture& picture) {
  switch (picture.kind) {
    case FreePicture::kNone:
    case FreePicture::kCompressed:
      return true;
    case FreePicture::kDecoded:
      // The product is formed in 64 bits so that large sizes cannot overflow int. 640 x 360 gives
      // 230400 and just passes, 1280 x 720 gives 921600 and does not.
      return picture.width > 0 && picture.height > 0 &&
             static_cast<long long>(picture.width) * picture.height <= kStandbyDecodedPixels;
  }
  return false;
}

}  // namespace sonavire
