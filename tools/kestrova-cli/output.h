#pragma once
// Where results and errors go, and the words they are put in: a line a person
// reads at a glance, or one JSON object per result.
#include "protocol/board_data.h"
#include "tools/kestrova-cli/json.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kestrova::cli {

class Output {
public:
    // Plain stdio streams: a command-line run pays nothing for iostreams'
    // start-up (their locale), which would be a good share of its whole run.
    Output(bool json, std::FILE* out, std::FILE* err) : json_(json), out_(out), err_(err) {}

    bool json() const { return json_; }
    // One result on standard output, flushed at once: the line, or the object.
    void result(const std::string& line, const JsonObject& object);
    // One error line on standard error: "kestrova-cli: <what>".
    void error(const std::string& what);

private:
    bool json_;
    std::FILE* out_;
    std::FILE* err_;
};

// "IN0 on  IN1 off  IN2 off  IN3 off  RLY0 off  RLY1 off  RLY2 off  RLY3 off"
std::string stateLine(const protocol::BoardState& state);
// "inputs":{"IN0":true,...},"relays":{"RLY0":false,...} added to object.
void addState(JsonObject& object, const protocol::BoardState& state);
// What differs from before to now, each as it is now: {"IN2 on", "RLY0 off"}.
std::vector<std::string> changes(const protocol::BoardState& before, const protocol::BoardState& now);
// "RLY0 RLY2" for the bits 0 and 2.
std::string relayNames(std::uint8_t mask);

}  // namespace kestrova::cli
