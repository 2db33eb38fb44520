#pragma once
#include "protocol/active_link.h"

#include <cstdint>
#include <vector>

namespace kestrova::ui {

// The active link the window passes to the protocol: forwards to the link set
// last, or counts as never up while none is set.
class ActiveLinkSlot : public protocol::ActiveLink {
public:
    void set(protocol::ActiveLink* link) { link_ = link; }
    protocol::ActiveLink* get() const { return link_; }

    bool isUp() override { return link_ && link_->isUp(); }
    void send(std::vector<std::uint8_t>& frame) override
    {
        if (link_) link_->send(frame);
    }
    void setSerialBaudRate(int baudListIndex) override
    {
        if (link_) link_->setSerialBaudRate(baudListIndex);
    }

private:
    protocol::ActiveLink* link_ = nullptr;
};

}  // namespace kestrova::ui
