#pragma once
// The window's side of the two links: the link buttons, the serial lists and
// the TCP target. The window realises it with its controls.
#include <string>

namespace kestrova::links {

enum TLinkColor { clBlue, clRed };

class LinkView {
public:
    virtual ~LinkView() = default;

    virtual int serialPortChoice() = 0;   // selected position of ComboBox2, -1 for none
    virtual int serialBaudChoice() = 0;   // selected position of ComboBox3, -1 for none
    virtual std::string targetHost() = 0;  // Edit2
    virtual std::string targetPort() = 0;  // Edit1

    // BitBtn2, the serial button.
    virtual void setSerialButtonColor(TLinkColor color) = 0;
    virtual void setSerialButtonCaption(const std::string& caption) = 0;
    virtual void setSerialButtonEnabled(bool enabled) = 0;

    // BitBtn3, the TCP button.
    virtual std::string tcpButtonCaption() = 0;
    virtual void setTcpButtonColor(TLinkColor color) = 0;
    virtual void setTcpButtonCaption(const std::string& caption) = 0;
    virtual void setTcpButtonEnabled(bool enabled) = 0;
};

}  // namespace kestrova::links
