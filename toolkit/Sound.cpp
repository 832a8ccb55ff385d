#include "toolkit/Sound.h"

#include <SDL.h>
#include <system_error>

#include <chrono>
#include <dlfcn.h>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace toolkit {

namespace {

// SDL is loaded at the first sound, not with the program: it brings some thirty
// libraries (PulseAudio, codecs, Wayland) that would otherwise be mapped and
// relocated before the first frame.
struct Sdl {
    decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_Init) Init;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_RWFromFile) RWFromFile;
    decltype(&SDL_LoadWAV_RW) LoadWAV_RW;
    decltype(&SDL_FreeWAV) FreeWAV;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_QueueAudio) QueueAudio;
    decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio;
    decltype(&SDL_TLSCleanup) TLSCleanup;  // optional: SDL 2.0.16 on
};

template <typename F>
bool Bind(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

enum class Audio { Untried, Ready, Missing };

using Clock = std::chrono::steady_clock;

struct Request {
    std::string file;
    uint32_t flags;
    Clock::time_point made;
};

// One device, opened on the first sound and kept to the end of the run.
struct Player {
    bool loadTried = false;
    Sdl sdl{};  // all set once loaded
    bool loaded = false;
    Audio audio = Audio::Untried;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{};
    bool told = false;

    // While `starting`, the device starts on PrepareSound's thread, which
    // alone touches the fields above; requests wait in `pending` for it.
    std::mutex mutex;
    bool starting = false;
    std::optional<Request> pending;
};

// Never destroyed, and SDL is never unloaded: a start hung in a sound server
// keeps its thread to the end of the process, which neither waits for it nor
// takes its state away from under it.
Player& TheSound()
{
    static Player& player = *new Player;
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

bool Load(Player& player)
{
    if (player.loadTried)
        return player.loaded;
    player.loadTried = true;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        player.audio = Audio::Missing;
        const char* why = dlerror();
        Tell(player, why ? why : "libSDL2-2.0.so.0 cannot be loaded");
        return false;
    }
    Sdl& f = player.sdl;
    player.loaded =
        Bind(library, "SDL_LogSetOutputFunction", f.LogSetOutputFunction) && Bind(library, "SDL_SetHint", f.SetHint) &&
        Bind(library, "SDL_Init", f.Init) && Bind(library, "SDL_GetError", f.GetError) &&
        Bind(library, "SDL_RWFromFile", f.RWFromFile) && Bind(library, "SDL_LoadWAV_RW", f.LoadWAV_RW) &&
        Bind(library, "SDL_FreeWAV", f.FreeWAV) && Bind(library, "SDL_OpenAudioDevice", f.OpenAudioDevice) &&
        Bind(library, "SDL_CloseAudioDevice", f.CloseAudioDevice) &&
        Bind(library, "SDL_PauseAudioDevice", f.PauseAudioDevice) && Bind(library, "SDL_QueueAudio", f.QueueAudio) &&
        Bind(library, "SDL_ClearQueuedAudio", f.ClearQueuedAudio);
    f.TLSCleanup = reinterpret_cast<decltype(f.TLSCleanup)>(dlsym(library, "SDL_TLSCleanup"));
    if (!player.loaded) {
        player.audio = Audio::Missing;
        Tell(player, "libSDL2-2.0.so.0 lacks a function of SDL 2");
    }
    return player.loaded;
}

void QuietLibraries(const Sdl& sdl)
{
    sdl.LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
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
        QuietLibraries(player.sdl);
        // Otherwise SDL takes SIGINT and SIGTERM away from the program.
        player.sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        player.audio = player.sdl.Init(SDL_INIT_AUDIO) == 0 ? Audio::Ready : Audio::Missing;
        if (player.audio == Audio::Missing)
            Tell(player, player.sdl.GetError());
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
        player.sdl.CloseAudioDevice(player.device);
    spec.samples = 1024;  // small buffers: a stop is heard at once
    spec.callback = nullptr;
    player.device = player.sdl.OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (!player.device) {
        // No sound server or no card: init succeeds, the open fails.
        player.audio = Audio::Missing;
        Tell(player, player.sdl.GetError());
        return false;
    }
    player.spec = spec;
    player.sdl.PauseAudioDevice(player.device, 0);
    return true;
}

bool LoadWav(const Sdl& sdl, const std::string& file, SDL_AudioSpec& spec, Uint8*& samples, Uint32& length)
{
    return sdl.LoadWAV_RW(sdl.RWFromFile(file.c_str(), "rb"), 1, &spec, &samples, &length) != nullptr;
}

// One request, on whichever thread owns the device; a late one is dropped.
bool Play(Player& player, const std::string& file, uint32_t flags, bool late)
{
    if (!Load(player))
        return false;
    const Sdl& sdl = player.sdl;
    if (player.device)
        sdl.ClearQueuedAudio(player.device);
    SDL_AudioSpec spec;
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!LoadWav(sdl, file, spec, samples, length)) {
        if (!(flags & SND_NODEFAULT))
            Tell(player, "\"" + file + "\": " + sdl.GetError());
        return false;
    }
    bool playing = false;
    if (late)
        Tell(player, "the sound device took too long to start");
    else
        playing = Start(player) && Open(player, spec) && sdl.QueueAudio(player.device, samples, length) == 0;
    sdl.FreeWAV(samples);
    return playing;
}

// The device's start, then the requests made meanwhile, up to the last one.
void StartDevice(Player& player, const std::string& file, const std::function<void()>& hook)
{
    if (Load(player)) {
        SDL_AudioSpec spec;
        Uint8* samples = nullptr;
        Uint32 length = 0;
        const bool readable = LoadWav(player.sdl, file, spec, samples, length);
        if (hook)
            hook();
        if (Start(player) && readable)
            Open(player, spec);
        if (readable)
            player.sdl.FreeWAV(samples);
    }
    const Clock::time_point ready = Clock::now();
    const auto cleanup = player.loaded ? player.sdl.TLSCleanup : nullptr;
    for (;;) {
        std::optional<Request> request;
        {
            std::lock_guard lock(player.mutex);
            request.swap(player.pending);
            player.starting = request.has_value();
        }
        if (!request)
            break;
        Play(player, request->file, request->flags, ready - request->made > SoundStartBound);
    }
    // What SDL keeps for this thread (its error text) goes with it.
    if (cleanup)
        cleanup();
}

// While the device starts, a request waits for it in place of the one before.
bool KeepForStart(Player& player, Request request)
{
    std::lock_guard lock(player.mutex);
    if (player.starting)
        player.pending = std::move(request);
    return player.starting;
}

}  // namespace

void PrepareSound(const std::string& file)
{
    if (PlaySoundHook)
        return;
    Player& player = TheSound();
    {
        std::lock_guard lock(player.mutex);
        if (player.starting || player.loadTried)
            return;
        player.starting = true;
    }
    try {
        std::thread([&player, file, hook = SoundStartHook] { StartDevice(player, file, hook); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the first sound starts the device itself.
        std::lock_guard lock(player.mutex);
        player.starting = false;
    }
}

bool PlaySound(const std::string& file, uint32_t flags)
{
    if (PlaySoundHook)
        return PlaySoundHook(file, flags);
    Player& player = TheSound();
    if (KeepForStart(player, Request{file, flags, Clock::now()}))
        return std::ifstream(file, std::ios::binary).is_open();
    return Play(player, file, flags, false);
}

}  // namespace toolkit
