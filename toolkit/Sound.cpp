#include "toolkit/Sound.h"

#include <SDL.h>

#include <iostream>

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace toolkit {

namespace {

enum class Audio { Untried, Ready, Missing };

// One device, opened on the first sound and kept to the end of the run.
struct Player {
    Audio audio = Audio::Untried;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{};
    bool told = false;
};

Player& TheSound()
{
    static Player player;
    return player;
}

// Silence is no failure of the program: one line for the whole run.
void Tell(Player& player, const std::string& what)
{
    if (player.told)
        return;
    player.told = true;
    std::cerr << "velora: no sound: " << what << '\n';
}

void Discard(const char*, int, const char*, int, const char*, ...) {}

void QuietLibraries()
{
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
#if defined(__linux__)
    // SDL loads alsa-lib at run time; without a sound card it prints a dozen
    // lines of its own at every open.
    if (void* alsa = dlopen("libasound.so.2", RTLD_LAZY)) {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(&Discard);
    }
#endif
}

bool Start(Player& player)
{
    if (player.audio == Audio::Untried) {
        QuietLibraries();
        // Otherwise SDL takes SIGINT and SIGTERM away from the program.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        player.audio = SDL_Init(SDL_INIT_AUDIO) == 0 ? Audio::Ready : Audio::Missing;
        if (player.audio == Audio::Missing)
            Tell(player, SDL_GetError());
    }
    return player.audio == Audio::Ready;
}

bool SameFormat(const SDL_AudioSpec& a, const SDL_AudioSpec& b)
{
    return a.freq == b.freq && a.format == b.format && a.channels == b.channels;
}

bool Open(Player& player, SDL_AudioSpec spec)
{
    if (player.device && SameFormat(player.spec, spec))
        return true;
    if (player.device)
        SDL_CloseAudioDevice(player.device);
    spec.samples = 1024;  // small buffers: a stop is heard at once
    spec.callback = nullptr;
    player.device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (!player.device) {
        // No sound server or no card: init succeeds, the open fails.
        player.audio = Audio::Missing;
        Tell(player, SDL_GetError());
        return false;
    }
    player.spec = spec;
    SDL_PauseAudioDevice(player.device, 0);
    return true;
}

}  // namespace

bool PlaySound(const std::string& file, uint32_t flags)
{
    if (PlaySoundHook)
        return PlaySoundHook(file, flags);
    Player& player = TheSound();
    if (player.device)
        SDL_ClearQueuedAudio(player.device);
    SDL_AudioSpec spec;
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(file.c_str(), &spec, &samples, &length)) {
        if (!(flags & SND_NODEFAULT))
            Tell(player, "\"" + file + "\": " + SDL_GetError());
        return false;
    }
    const bool playing = Start(player) && Open(player, spec) && SDL_QueueAudio(player.device, samples, length) == 0;
    SDL_FreeWAV(samples);
    return playing;
}

}  // namespace toolkit
