// Screenshots of a window: drawn into a 32-bit DIB section, converted to
// RGB rows and encoded as PNG.
#include "desktop/testing/png_writer.h"
#include "desktop/testing/ui_driver_win32.h"

namespace qx::ui_driver {
namespace {

constexpr DWORD kSettleMs = 2000;

enum class Source { kPrintWindow, kWindowDc };

// Memory DC with a top-down 32-bit DIB section of the window's size.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool ok() const { return dc_ && bitmap_ && bits_; }
  HDC dc() const { return dc_; }

  // Fills the canvas with one colour so that "nothing drawn" shows.
  void Clear() {
    GdiFlush();
    auto* pixels = static_cast<uint32_t*>(bits_);
    for (size_t i = 0, n = static_cast<size_t>(width_) * height_; i < n; ++i) pixels[i] = 0x00FF00FF;
  }

  // True when more than one colour was drawn.
  bool HasContent() const {
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits_);
    const size_t n = static_cast<size_t>(width_) * height_;
    for (size_t i = 1; i < n; ++i) {
      if ((pixels[i] & 0x00FFFFFF) != (pixels[0] & 0x00FFFFFF)) return true;
    }
    return false;
  }

  void CopyTo(Image* image) const {
    GdiFlush();
    image->width = width_;
    image->height = height_;
    image->rgb.resize(static_cast<size_t>(width_) * height_ * 3);
    const auto* bgrx = static_cast<const uint8_t*>(bits_);
    uint8_t* out = image->rgb.data();
    for (size_t i = 0, n = static_cast<size_t>(width_) * height_; i < n; ++i) {
      out[3 * i + 0] = bgrx[4 * i + 2];
      out[3 * i + 1] = bgrx[4 * i + 1];
      out[3 * i + 2] = bgrx[4 * i + 0];
    }
  }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

bool Draw(HWND hwnd, Source source, Canvas* canvas, int width, int height) {
  canvas->Clear();
  if (source == Source::kPrintWindow) {
    if (!PrintWindow(hwnd, canvas->dc(), PW_RENDERFULLCONTENT) && !PrintWindow(hwnd, canvas->dc(), 0)) {
      return false;
    }
  } else {
    HDC window_dc = GetWindowDC(hwnd);
    if (!window_dc) return false;
    const BOOL copied = BitBlt(canvas->dc(), 0, 0, width, height, window_dc, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, window_dc);
    if (!copied) return false;
  }
  return canvas->HasContent();
}

bool HasUpdateRegion(HWND hwnd) { return GetUpdateRect(hwnd, nullptr, FALSE) != FALSE; }

BOOL CALLBACK AnyChildUnpainted(HWND child, LPARAM param) {
  if (!IsWindowVisible(child) || !HasUpdateRegion(child)) return TRUE;
  *reinterpret_cast<bool*>(param) = true;
  return FALSE;
}

// Has the whole window drawn afresh and waits (bounded) until its thread has
// painted it and every child: a capture right after a window appears or
// changes would otherwise catch it half drawn. Nothing is sent to the
// window, so a hung target cannot hang the caller.
void SettleWindow(HWND hwnd) {
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  const DWORD start = GetTickCount();
  for (;;) {
    bool unpainted = HasUpdateRegion(hwnd);
    if (!unpainted) EnumChildWindows(hwnd, AnyChildUnpainted, reinterpret_cast<LPARAM>(&unpainted));
    if (!unpainted || GetTickCount() - start >= kSettleMs) break;
    Sleep(kPollMs);
  }
  GdiFlush();
}

}  // namespace

bool CaptureWindow(HWND hwnd, Image* image) {
  RECT rect{};
  if (!IsWindow(hwnd) || !GetWindowRect(hwnd, &rect)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide) return false;
  SettleWindow(hwnd);
  Canvas canvas(width, height);
  if (!canvas.ok()) return false;
  // The window's own surface holds what is on screen, child controls
  // included; PrintWindow asks the window to draw itself, which some systems
  // do without the children, so it is the second choice.
  if (!Draw(hwnd, Source::kWindowDc, &canvas, width, height) &&
      !Draw(hwnd, Source::kPrintWindow, &canvas, width, height)) {
    return false;
  }
  canvas.CopyTo(image);
  return true;
}

bool SaveWindowPng(HWND hwnd, const std::string& path, std::string* error) {
  Image image;
  if (!CaptureWindow(hwnd, &image)) {
    if (error) *error = "cannot capture the window";
    return false;
  }
  return WritePngFile(path, image.width, image.height, image.rgb, error);
}

}  // namespace qx::ui_driver
