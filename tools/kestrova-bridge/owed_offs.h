#pragma once
// The OFFs a link owes, kept in a file of the state directory so that they
// outlive the bridge (a crash, kill -9, an orderly reboot; not fsync'ed): one line per relay,
// "<board> <relay> pulse|max_on", by the board's name so that a changed file
// of boards cannot aim one at another board. Written aside and renamed, so a
// crash leaves the old list or the new one.
#include "tools/kestrova-bridge/safety_envelope.h"

#include <string>
#include <vector>

namespace kestrova::bridge {

class OwedOffFile {
public:
    // path: the file; boards: the link's board names, by index in the link.
    OwedOffFile(std::string path, std::vector<std::string> boards);

    // What a former run left; lines naming no board of the link are passed over.
    std::vector<OwedOff> read() const;
    bool write(const std::vector<OwedOff>& owed, std::string& error) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> boards_;
};

}  // namespace kestrova::bridge
