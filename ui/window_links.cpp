/*
 * Ties the window's widgets to the serial component and the client socket. The constructor routes
 * link button clicks and the socket's connect and error events to the link control, and received
 * data to the form's Assembly. The link control works back through the LinkView methods, which
 * read the user's choices and set the buttons' look. For TCP data, Assembly gets this object as
 * its source and fetches the bytes through ReceiveLength() and ReceiveBuf(). The form's controls
 * must exist before construction.
 */
#include "ui/window_links.h"

#include "ui/widgets/button.h"
#include "ui/widgets/combo_box.h"
#include "ui/main_window.h"

#include <QLineEdit>

namespace kestrova::ui {

namespace {
QColor qColor(links::TLinkColor color) { return color == links::clRed ? QColor(Qt::red) : QColor(Qt::blue); }
}  // namespace

// Members are initialised in the order of their declaration: Control takes a reference to Comm1,
// which is built before it, but form_ is bound last. The LinkView methods use form_, so they must
// not be called while Control is being constructed.
WindowLinks::WindowLinks(TForm1& form, platform::SerialDeviceLayer& devices, platform::TClientSocket& socket)
    : Comm1(form.platform(), devices),
      ClientSocket1(socket),
      Control(form.platform(), *this, Comm1, socket, form.State),
      form_(form)
{
    // Comm1 as the window defines it; the line settings are the component's own.
    Comm1.setRThreshold(1);
    Comm1.setInputLen(0);
    Comm1.OnReceiveData = [this](links::TComm& comm) { form_.Assembly.Comm1ReceiveData(comm); };

    ClientSocket1.OnConnect = [this](platform::TClientSocket&) { Control.ClientSocket1Connect(); };
    ClientSocket1.OnRead = [this](platform::TClientSocket&) { form_.Assembly.ClientSocket1Read(*this); };
    ClientSocket1.OnError = [this](platform::TClientSocket&, platform::TErrorEvent event, int& code) {
        Control.ClientSocket1Error(event, code);
    };

    form_.bindClick(form_.BitBtn2, [this] { Control.BitBtn2Click(); });
    form_.bindClick(form_.BitBtn3, [this] { Control.BitBtn3Click(); });
    form_.setActiveLink(&Control);
}

WindowLinks::~WindowLinks()
{
    // The form and the socket live on after this object, so neither may keep a pointer to Control
    // or a socket handler that captures this.
    form_.setActiveLink(nullptr);
    ClientSocket1.OnConnect = nullptr;
    ClientSocket1.OnRead = nullptr;
    ClientSocket1.OnError = nullptr;
}

int WindowLinks::serialPortChoice() { return form_.ComboBox2->currentIndex(); }
int WindowLinks::serialBaudChoice() { return form_.ComboBox3->currentIndex(); }
std::string WindowLinks::targetHost() { return form_.Edit2->text().toStdString(); }
std::string WindowLinks::targetPort() { return form_.Edit1->text().toStdString(); }

void WindowLinks::setSerialButtonColor(links::TLinkColor color) { form_.BitBtn2->setFontColor(qColor(color)); }
void WindowLinks::setSerialButtonCaption(const std::string& caption)
{
    form_.BitBtn2->setText(QString::fromStdString(caption));
}
void WindowLinks::setSerialButtonEnabled(bool enabled) { form_.BitBtn2->setEnabled(enabled); }

std::string WindowLinks::tcpButtonCaption() { return form_.BitBtn3->text().toStdString(); }
void WindowLinks::setTcpButtonColor(links::TLinkColor color) { form_.BitBtn3->setFontColor(qColor(color)); }
void WindowLinks::setTcpButtonCaption(const std::string& caption)
{
    form_.BitBtn3->setText(QString::fromStdString(caption));
}
void WindowLinks::setTcpButtonEnabled(bool enabled) { form_.BitBtn3->setEnabled(enabled); }

int WindowLinks::ReceiveLength() { return ClientSocket1.Socket().ReceiveLength(); }
int WindowLinks::ReceiveBuf(std::uint8_t* buffer, int count) { return ClientSocket1.Socket().ReceiveBuf(buffer, count); }

}  // namespace kestrova::ui
