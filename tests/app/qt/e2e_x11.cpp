// A helper of the end-to-end test of the window, for what xdotool cannot do
// without a window manager:
//   e2e_x11 close WINDOW   asks the window to close, as its close box does
//                          (the WM_DELETE_WINDOW message of the window manager)
//   e2e_x11 shot FILE.png  saves a picture of the whole screen
//   e2e_x11 highlight X    prints the top and bottom row of the first band,
//                          at least 6 pixels high, of the screen's column X
//                          drawn in a blue selection colour (as a list draws
//                          its selected entry); nothing when there is none
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Close(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "e2e_x11: cannot open the display\n");
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}

int Shot(int argc, char** argv, const char* file) {
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(file, "PNG")) {
        std::fprintf(stderr, "e2e_x11: cannot save %s\n", file);
        return 1;
    }
    return 0;
}

// The selection colours of the desktop styles are strong blues; navy text
// has no green and the lists' backgrounds are pale.
bool IsSelectionBlue(QRgb pixel) {
    return qBlue(pixel) > 150 && qRed(pixel) < 120 && qGreen(pixel) > 90;
}

int Highlight(int argc, char** argv, int x) {
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "e2e_x11: no screen\n");
        return 1;
    }
    const QImage shot = screen->grabWindow(0).toImage();
    if (x < 0 || x >= shot.width()) {
        return 1;
    }
    int top = -1;
    for (int y = 0; y <= shot.height(); ++y) {
        const bool blue = y < shot.height() && IsSelectionBlue(shot.pixel(x, y));
        if (blue && top < 0) {
            top = y;
        } else if (!blue && top >= 0) {
            if (y - top >= 6) {
                std::printf("%d %d\n", top, y - 1);
                return 0;
            }
            top = -1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
        return Close(std::strtoul(argv[2], nullptr, 0));
    }
    if (argc == 3 && std::strcmp(argv[1], "shot") == 0) {
        return Shot(argc, argv, argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "highlight") == 0) {
        return Highlight(argc, argv, std::atoi(argv[2]));
    }
    std::fprintf(stderr, "usage: e2e_x11 close WINDOW | shot FILE.png | highlight X\n");
    return 2;
}
