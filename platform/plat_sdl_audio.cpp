// The sdl sound device: one SDL audio device at 22050 Hz, signed 16-bit
// stereo, whose callback (on SDL's audio thread) plays the road in use.
#include <SDL.h>

#include "platform/plat_audio.h"
#include "platform/plat_audio_local.h"

namespace {

SDL_AudioDeviceID g_device = 0;

void sdl_callback(void*, Uint8* stream, int len) {
    plat_audio_Render(stream, (uint32_t)len / PLAT_AUDIO_FRAME_BYTES);
}

}  // namespace

bool plat_sdl_AudioOpen(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = (int)PLAT_AUDIO_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    want.callback = sdl_callback;
    SDL_AudioSpec have{};
    // SDL converts to whatever the hardware wants; we always see our format.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!g_device) {
        *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

void plat_sdl_AudioClose() {
    if (g_device) SDL_CloseAudioDevice(g_device);
    g_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
