// The floor the game's start-up and idle frames are raced against: the least program that opens a
// window with an OpenGL context the way the game's window layer does, then clears and presents it at
// the game's 0.02 s frame period until it is told to end. Nothing of the game is linked in.

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <csignal>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr Uint32 kFramePeriodMs = 20;

volatile std::sig_atomic_t ending = 0;

void End(int) { ending = 1; }

}  // namespace

int main() {
    std::signal(SIGTERM, End);
    std::signal(SIGINT, End);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        SDL_Log("floor: %s", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                                          SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        SDL_Log("floor: %s", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    Uint32 next = SDL_GetTicks();
    while (!ending) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                ending = 1;
            }
        }
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        next += kFramePeriodMs;
        const Uint32 now = SDL_GetTicks();
        if (static_cast<int32_t>(next - now) > 0) {
            SDL_Delay(next - now);
        } else {
            next = now;
        }
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
