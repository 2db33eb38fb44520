#pragma once
// Log growth: lines added to the log (the console view's addLogLine, as the
// protocol adds them) with the window shown, each addition followed by the
// turn of the event loop that lays out and paints it; then the log saved to a
// file, timed.
namespace kestrova::bench {

struct LogGrowthOptions {
    int lines = 100000;
    int sample = 1000;  // the first and the last this many are compared
    // Every line different, not a session's request and reply over and over.
    bool distinct = false;
    // As with a screen reader running: Qt's accessibility on, so every line
    // added is announced (selection, new row) and its interface asked for.
    bool accessibility = false;
};

int runLogGrowth(const LogGrowthOptions& options);

}  // namespace kestrova::bench
