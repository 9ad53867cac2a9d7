#pragma once
#include "platform/Dialogs.h"

class QWidget;

namespace orv {

// The real dialogs, as the user sees them.
class QtDialogs final : public Dialogs {
public:
    int message(const MessageRequest& request) override;
    std::optional<QString> input(const InputRequest& request) override;
    std::optional<QString> file(FileRequest& request) override;
    bool print(PrintRequest& request) override;
    bool printerSetup(QPrinter* printer) override;
    int exec(QObject* window) override;
};

// The window a new dialog belongs to: the modal window (else the active one),
// or the last window shown above it as its own (the update wizard above the
// web-update window). A dialog owned by it is stacked above it and answerable.
QWidget* topmostWindow();

// Converts "Desc (*.a)|*.a|Other|*.b" into Qt's "Desc (*.a);;Other (*.b)".
QString qtFileFilter(const QString& windowsFilter);

} // namespace orv
