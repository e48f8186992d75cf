// The first frame of a GIF, drawn on a transparent canvas of the logical screen size.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "image/formats.h"

namespace zuv::image::formats {
namespace {

// The read position of one decoder over borrowed bytes. off stays at or below data.size(), which
// the subtraction in ReadFn relies on.
struct Input {
  std::string_view data;
  size_t off = 0;
};

int ReadFn(GifFileType* g, GifByteType* buf, int n) {
  auto* in = static_cast<Input*>(g->UserData);
  if (n <= 0) return 0;
  // Hands over what is left when giflib asks for more; the short count tells it that the data has
  // ended.
  size_t k = std::min(static_cast<size_t>(n), in->data.size() - in->off);
  std::memcpy(buf, in->data.data() + in->off, k);
  in->off += k;
  return static_cast<int>(k);
}

// Owns the giflib handle for one pass over the data. giflib keeps a pointer to the in member, so a
// File must stay where it was built: a copy would read through the old object and close the handle
// twice.
struct File {
  Input in;
  GifFileType* g = nullptr;
  int err = 0;
  explicit File(std::string_view data) : in{data} { g = DGifOpen(&in, ReadFn, &err); }
  ~File() {
    if (g) DGifCloseFile(g, nullptr);
  }
  base::Error Err() const {
    // Without a handle the reason is in err, set by DGifOpen; afterwards giflib keeps it in the
    // handle.
    int code = g ? g->Error : err;
    const char* s = GifErrorString(code);
    return base::Error::New(std::string("gif: ") + (s ? s : "decode error"));
  }
};

}  // namespace

base::Result<Size> GifConfig(std::string_view data) {
  File f(data);
  if (!f.g) return f.Err();
  return Size{f.g->SWidth, f.g->SHeight};
}

base::Result<std::vector<uint8_t>> GifDecode(std::string_view data, Size size) {
  File f(data);
  if (!f.g) return f.Err();
  GifFileType* g = f.g;
  // Pixel indices are 0 to 255, so -1 matches none and leaves the frame opaque.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) return f.Err();
    if (type == TERMINATE_RECORD_TYPE) return base::Error::New("gif: no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return f.Err();
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks have to be read to the end, or the next record would be looked
      // for in the middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return f.Err();
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return f.Err();
    const GifImageDesc& d = g->Image;
    // The row offsets below depend on this check to stay inside pix.
    if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 || d.Left + d.Width > size.w ||
        d.Top + d.Height > size.h)
      return base::Error::New("gif: frame bounds larger than image bounds");
    const ColorMapObject* cmap = d.ColorMap ? d.ColorMap : g->SColorMap;
    if (!cmap) return base::Error::New("gif: no color table");
    std::vector<uint8_t> pix(size_t(size.w) * size.h * 4, 0);
    std::vector<GifPixelType> line(d.Width);
    // Interlaced frames arrive in four passes of rows.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    std::vector<int> rows;
    if (d.Interlace) {
      // For 10 rows the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9.
      for (int p = 0; p < 4; p++)
        for (int y = kStart[p]; y < d.Height; y += kStep[p]) rows.push_back(y);
    } else {
      for (int y = 0; y < d.Height; y++) rows.push_back(y);
    }
    for (int y : rows) {
      if (DGifGetLine(g, line.data(), d.Width) == GIF_ERROR) return f.Err();
      uint8_t* out = pix.data() + (size_t(d.Top + y) * size.w + d.Left) * 4;
      for (int x = 0; x < d.Width; x++, out += 4) {
        int idx = line[x];
        // Tested before the palette range, so a transparent index beyond the colour table is
        // accepted.
        if (idx == transparent) continue;
        if (idx >= cmap->ColorCount) return base::Error::New("gif: color index out of range");
        const GifColorType& c = cmap->Colors[idx];
        out[0] = c.Red;
        out[1] = c.Green;
        out[2] = c.Blue;
        out[3] = 255;
      }
    }
    return pix;
  }
}

}  // namespace zuv::image::formats
