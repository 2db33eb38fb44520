#pragma once
// fontconfig's start, begun on another core while Qt connects to the display.
// Before its first text Qt has fontconfig read its configuration (the files of
// /etc/fonts and the cache of every installed face): a quarter of the
// console's start-up, and nothing of it needs the display. Begun first thing in
// main, it overlaps Qt's own set-up; wait() comes before the window is made, so
// Qt finds fontconfig ready and never calls it while this thread does.
// fontconfig keeps one configuration per process, the same however it is
// started. Where Qt does not use fontconfig (Windows) this does nothing.
#ifdef KESTROVA_HAVE_FONTCONFIG
#include <thread>
#endif

namespace kestrova::ui {

class FontconfigStart {
public:
    FontconfigStart();
    ~FontconfigStart();
    void wait();

    FontconfigStart(const FontconfigStart&) = delete;
    FontconfigStart& operator=(const FontconfigStart&) = delete;

private:
#ifdef KESTROVA_HAVE_FONTCONFIG
    std::thread thread_;
#endif
};

}  // namespace kestrova::ui
