/* A stand-in for intro.exe that proves the end-to-end harness under Wine: the
 * same questions, boxes and window title, a 320 x 240 client area painted with
 * the scene's colours by GDI (dark blue, black bands top and bottom, white
 * dots flashing in the caption rows), Escape and close, and a looping waveOut ring of
 * 100 blocks of 884 frames refilled by a polling feeder thread with a known
 * signal: frame f holds the high halves of two steps of a 32-bit LCG.
 * Built by scripts/stages/90-e2e.sh with mingw-w64 only for E2E_STANDIN=1.
 * Main thread: boxes, window, loop. Feeder thread: the ring. */
#include <windows.h>
#include <mmsystem.h>

enum { BLOCK_FRAMES = 884, BLOCK_COUNT = 100, RING_FRAMES = BLOCK_FRAMES * BLOCK_COUNT };

static short ring[RING_FRAMES * 2];
static unsigned lcg_state = 1;
static volatile LONG fill_index;
static volatile LONG stop_flag;
static HWAVEOUT device;
static WAVEHDR header;
static BOOL key_escape;

static unsigned lcg_next(void) {
    lcg_state = lcg_state * 1103515245u + 12345u;
    return lcg_state >> 16;
}

static void fill_block(void) {
    short* out = ring + (size_t)fill_index * BLOCK_FRAMES * 2;
    for (int i = 0; i < BLOCK_FRAMES * 2; i++) out[i] = (short)(lcg_next() & 0xFFFF) / 4;
    fill_index = (fill_index + 1) % BLOCK_COUNT;
}

static DWORD WINAPI feeder(LPVOID unused) {
    (void)unused;
    while (!stop_flag) {
        MMTIME time;
        time.wType = TIME_BYTES;
        waveOutGetPosition(device, &time, sizeof time);
        const LONG playing = (LONG)(((time.u.cb / 4) % RING_FRAMES) / BLOCK_FRAMES);
        while (fill_index != playing) fill_block();
        Sleep(5);
    }
    return 0;
}

static void start_sound(void) {
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return;
    for (int k = 0; k < BLOCK_COUNT; k++) fill_block();
    header.lpData = (LPSTR)ring;
    header.dwBufferLength = sizeof ring;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = 0xFFFFFFFF;
    waveOutPrepareHeader(device, &header, sizeof header);
    waveOutWrite(device, &header, sizeof header);
    CreateThread(NULL, 0, feeder, NULL, 0, NULL);
}

static void paint(HWND window) {
    PAINTSTRUCT paint_info;
    HDC dc = BeginPaint(window, &paint_info);
    RECT all = {0, 0, 320, 240}, top = {0, 0, 320, 33}, bottom = {0, 200, 320, 240};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 77));
    FillRect(dc, &all, blue);
    FillRect(dc, &top, (HBRUSH)GetStockObject(BLACK_BRUSH));
    FillRect(dc, &bottom, (HBRUSH)GetStockObject(BLACK_BRUSH));
    if ((GetTickCount() / 173) % 2 == 0)  /* flashes like a caption, one song row on, one off */
        for (int x = 180; x < 280; x += 3)
            for (int y = 44; y < 64; y += 4) SetPixel(dc, x, y, RGB(255, 255, 255));
    DeleteObject(blue);
    EndPaint(window, &paint_info);
}

static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CLOSE: PostQuitMessage(0); return 0;
    case WM_KEYDOWN: if (wparam == VK_ESCAPE) key_escape = TRUE; return 0;
    case WM_KEYUP: if (wparam == VK_ESCAPE) key_escape = FALSE; return 0;
    case WM_PAINT: paint(window); return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
    (void)previous; (void)command_line; (void)show;
    BOOL fullscreen = MessageBoxA(NULL, "FullScreen?", "Dulm // Wendrago k-trimbo*", MB_YESNO | MB_ICONQUESTION) != IDNO;
    if (fullscreen) {
        DEVMODEA mode = {0};
        mode.dmSize = sizeof mode;
        mode.dmPelsWidth = 320;
        mode.dmPelsHeight = 240;
        mode.dmBitsPerPel = 16;
        mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
        if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
            if (MessageBoxA(NULL, "El modo de resoulucion pedido en FullScreen no es soportado\npor tu placa de video. Usar modo ventana?",
                            "Dulm", MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
                MessageBoxA(NULL, "El programa se cerrara.", "ERROR", MB_OK | MB_ICONSTOP);
                return 0;
            }
            fullscreen = FALSE;
        }
    }
    WNDCLASSA window_class = {CS_HREDRAW | CS_VREDRAW | CS_OWNDC, window_proc, 0, 0, instance, NULL,
                              LoadCursorA(NULL, IDC_ARROW), NULL, NULL, "OpenGL"};
    RegisterClassA(&window_class);
    DWORD style = fullscreen ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    DWORD ex_style = fullscreen ? WS_EX_APPWINDOW : WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    RECT rect = {0, 0, 320, 240};
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    HWND window = CreateWindowExA(ex_style, "OpenGL", "Dulm Wendrago k-trimbo*", style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                  0, 0, rect.right - rect.left, rect.bottom - rect.top, NULL, NULL, instance, NULL);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    start_sound();
    MSG msg = {0};
    for (;;) {
        if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else if (key_escape) {
            break;
        } else {
            InvalidateRect(window, NULL, FALSE);
            Sleep(10);
        }
    }
    DestroyWindow(window);
    stop_flag = 1;
    return (int)msg.wParam;
}
