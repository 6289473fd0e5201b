// The window screen (see window_screen.h).
#include "window_screen.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "uefi_host/console/host_console.h"

namespace {

// The left-hand bit stands for either side of the keyboard, because ShiftState fills these bits
// from masks that cover both.
constexpr uint32_t kLeftShift = 0x02, kLeftControl = 0x08, kLeftAlt = 0x20;

// A key that gives the same HostKey whatever modifiers are held. Either scanCode or unicodeChar is
// set and the other is 0.
struct SdlKey {
  SDL_Keycode sym;
  uint16_t scanCode;
  char16_t unicodeChar;
};
const SdlKey kSdlKeys[] = {
    {SDLK_UP, 0x01, 0},       {SDLK_DOWN, 0x02, 0},      {SDLK_RIGHT, 0x03, 0},    {SDLK_LEFT, 0x04, 0},
    {SDLK_HOME, 0x05, 0},     {SDLK_END, 0x06, 0},       {SDLK_INSERT, 0x07, 0},   {SDLK_DELETE, 0x08, 0},
    {SDLK_PAGEUP, 0x09, 0},   {SDLK_PAGEDOWN, 0x0A, 0},  {SDLK_F1, 0x0B, 0},       {SDLK_F2, 0x0C, 0},
    {SDLK_F3, 0x0D, 0},       {SDLK_F4, 0x0E, 0},        {SDLK_F5, 0x0F, 0},       {SDLK_F6, 0x10, 0},
    {SDLK_F7, 0x11, 0},       {SDLK_F8, 0x12, 0},        {SDLK_F9, 0x13, 0},       {SDLK_F10, 0x14, 0},
    {SDLK_F11, 0x15, 0},      {SDLK_F12, 0x16, 0},       {SDLK_ESCAPE, 0x17, 0},   {SDLK_RETURN, 0, u'\r'},
    {SDLK_KP_ENTER, 0, u'\r'}, {SDLK_TAB, 0, u'\t'},     {SDLK_BACKSPACE, 0, 8},
};

// KMOD_SHIFT, KMOD_CTRL and KMOD_ALT each match the left and the right key. Num Lock and Caps Lock
// are dropped, so an exact comparison with one modifier still holds while a lock is on.
uint32_t ShiftState(Uint16 mod) {
  uint32_t state = 0;
  if ((mod & KMOD_SHIFT) != 0) state |= kLeftShift;
  if ((mod & KMOD_CTRL) != 0) state |= kLeftControl;
  if ((mod & KMOD_ALT) != 0) state |= kLeftAlt;
  return state;
}

void QueueKey(uint16_t scanCode, char16_t unicodeChar, uint32_t shiftState) {
  HostKey key;
  key.scanCode = scanCode;
  key.unicodeChar = unicodeChar;
  key.shiftState = shiftState;
  HostConsoleQueueKey(key);
}

}  // namespace

// The named keys are tried first, so Ctrl+Tab stays a Tab with the control bit. Ctrl+C misses the
// table and gives 'c' with shift state 0x08. A plain 'c' returns false here and is queued from
// SDL_TEXTINPUT instead.
bool WindowKey(int sym, uint16_t mod, HostKey *key) {
  uint32_t shift = ShiftState(mod);
  for (const SdlKey &named : kSdlKeys) {
    if (named.sym == sym) {
      *key = HostKey{named.scanCode, named.unicodeChar, shift, 0};
      return true;
    }
  }
  // Characters come as text input, unless Ctrl or Alt holds them.
  if ((shift & (kLeftControl | kLeftAlt)) != 0 && sym >= 0x20 && sym < 0x7F) {
    *key = HostKey{0, static_cast<char16_t>(sym), shift, 0};
    return true;
  }
  return false;
}

namespace {

// Owns the window, the renderer and the texture, and shuts SDL down with them, so only one can
// exist at a time.
class WindowScreen : public SimScreen {
 public:
  WindowScreen(SDL_Window *window, SDL_Renderer *renderer) : window_(window), renderer_(renderer) {}
  // Released in reverse order of creation: the texture belongs to the renderer, the renderer to
  // the window, and SDL_Quit must come last.
  ~WindowScreen() override {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  // Draws first, so that what the machine wrote since the last call is visible during the wait.
  // Only the first event is waited for; the rest of the queue is drained without blocking, then
  // the result is drawn.
  bool Poll(int timeoutMs) override {
    Show();
    std::string title = "setup-sim: " + Shown();
    if (title != title_) {
      SDL_SetWindowTitle(window_, title.c_str());
      title_ = title;
    }
    SDL_Event event;
    // On a timeout there is no second draw, as the next Poll begins with one.
    if (SDL_WaitEventTimeout(&event, timeoutMs) == 0) return true;
    do {
      if (!Handle(event)) return false;
    } while (SDL_PollEvent(&event) != 0);
    Show();
    return true;
  }

 private:
  // The frame buffer, with the console's changed cells drawn into it. An
  // unchanged frame buffer is not copied again (the window sits idle) unless
  // the window itself needs drawing.
  void Show() {
    // The console draws before the change count is read, so a change it makes is shown in this
    // pass and not the next.
    HostGraphicsConsoleDraw();
    const uint64_t changes = HostGopChanges();
    // shown_ forces the first draw, when a count of 0 would otherwise equal the initial
    // shownChanges_.
    if (shown_ && changes == shownChanges_ && !exposed_) return;
    shown_ = true;
    shownChanges_ = changes;
    exposed_ = false;
    int width = static_cast<int>(HostGopWidth()), height = static_cast<int>(HostGopHeight());
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels = HostGopPixels();
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    // The texture must have the frame buffer's exact size for the full update below, so a change
    // of resolution replaces it.
    if (texture_ == nullptr || width != width_ || height != height_) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      // A Blt pixel (blue, green, red, reserved) is ARGB8888 read as a
      // little-endian word.
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
      if (texture_ == nullptr) return;
      width_ = width;
      height_ = height;
      // SDL scales the logical size to the window and keeps its shape: 1024x768 in a 1600x768
      // window stays unscaled with a 288-pixel bar on each side.
      SDL_RenderSetLogicalSize(renderer_, width, height);
    }
    // The pitch is in bytes, four per pixel with no padding between rows: 4096 for a width of
    // 1024.
    SDL_UpdateTexture(texture_, nullptr, pixels, width * 4);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  // One event; false when the window is closed.
  bool Handle(const SDL_Event &event) {
    switch (event.type) {
      case SDL_QUIT:
        return false;
      case SDL_KEYDOWN: {
        const SDL_Keysym &k = event.key.keysym;
        // The comparison is exact, so Ctrl+Shift+Q is passed on as a key.
        if (k.sym == SDLK_q && ShiftState(k.mod) == kLeftControl) return false;  // Ctrl+Q ends the run, as in the terminal
        KeyTyped();
        HostKey key;
        if (WindowKey(k.sym, k.mod, &key)) HostConsoleQueueKey(key);
        return true;
      }
      case SDL_TEXTINPUT: {
        uint32_t shift = ShiftState(static_cast<Uint16>(SDL_GetModState()));
        // SDL_KEYDOWN has already queued characters held with Ctrl or Alt; taking the text as well
        // would enter them twice.
        if ((shift & (kLeftControl | kLeftAlt)) != 0) return true;
        const unsigned char *text = reinterpret_cast<const unsigned char *>(event.text.text);
        for (size_t i = 0; text[i] != 0;) {
          uint32_t code = text[i];
          // SDL delivers UTF-8, whose lead byte tells how many bytes follow. For C3 A9, more is 1
          // and code becomes 0x03, then (0x03 << 6) | 0x29 = 0xE9.
          size_t more = code < 0x80 ? 0 : (code & 0xE0) == 0xC0 ? 1 : (code & 0xF0) == 0xE0 ? 2 : 3;
          code &= more == 0 ? 0x7F : more == 1 ? 0x1F : more == 2 ? 0x0F : 0x07;
          size_t k = 1;
          // Stopping at the terminating zero keeps a cut-off sequence from being read past the end
          // of the text.
          for (; k <= more && text[i + k] != 0; k++) code = (code << 6) | (text[i + k] & 0x3F);
          i += k;
          // A character above 0xFFFF does not fit the single char16_t of a key and is dropped.
          if (code <= 0xFFFF) QueueKey(0, static_cast<char16_t>(code), shift & kLeftShift);
        }
        return true;
      }
      case SDL_MOUSEMOTION:
        HostPointerMove(event.motion.xrel, event.motion.yrel);
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // Both button states are kept because the host is given the pair each time: releasing one
        // button must not release the other.
        if (event.button.button == SDL_BUTTON_LEFT) left_ = down;
        if (event.button.button == SDL_BUTTON_RIGHT) right_ = down;
        HostPointerSetButtons(left_, right_);
        return true;
      }
      case SDL_MOUSEWHEEL:
        HostPointerMove(0, 0, event.wheel.y);
        return true;
      case SDL_WINDOWEVENT:
        // Shown again, resized or uncovered: the window is drawn anew.
        exposed_ = exposed_ || event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_SHOWN;
        return true;
      default:
        return true;
    }
  }

  SDL_Window *window_;
  SDL_Renderer *renderer_;
  SDL_Texture *texture_ = nullptr;
  int width_ = 0, height_ = 0;
  bool left_ = false, right_ = false;
  std::string title_;
  bool shown_ = false, exposed_ = false;
  uint64_t shownChanges_ = 0;
};

}  // namespace

// An empty variable counts as unset. Nothing is opened here, so StartWindowScreen can still fail
// after a true result.
bool WindowDisplayAvailable() {
  const char *x = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  return (x != nullptr && x[0] != 0) || (wayland != nullptr && wayland[0] != 0);
}

// Each failure copies SDL's error text first, then undoes the steps already taken. On success the
// WindowScreen takes over the window, the renderer and the SDL shutdown.
std::unique_ptr<SimScreen> StartWindowScreen(std::string *why) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *why = std::string("no window: ") + SDL_GetError();
    return nullptr;
  }
  int width = static_cast<int>(HostGopWidth()), height = static_cast<int>(HostGopHeight());
  if (width <= 0 || height <= 0) width = 1024, height = 768;
  // Scaled down to fit the display, keeping the frame buffer's shape.
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 &&
      (width > usable.w || height > usable.h)) {
    // The smaller ratio makes both sides fit: 1024x768 on a usable 1280x720 gives min(1.25,
    // 0.9375), so the window is 960x720.
    double scale = std::min(static_cast<double>(usable.w) / width, static_cast<double>(usable.h) / height);
    width = static_cast<int>(width * scale);
    height = static_cast<int>(height * scale);
  }
  SDL_Window *window = SDL_CreateWindow("setup-sim", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    *why = std::string("no window: ") + SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) {
    *why = std::string("no renderer: ") + SDL_GetError();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  // SDL reads this hint when a texture is created, so it has to be set before the first Show.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  SDL_StartTextInput();
  return std::make_unique<WindowScreen>(window, renderer);
}
