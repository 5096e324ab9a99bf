/*
 * Widens a label so that its shown text fits. The text is measured without its mnemonic marker,
 * plus 2 pixels, and the label grows up to 2 pixels short of its parent's right edge. It never
 * shrinks.
 */
#include "platform/owl/fitlabel.h"

#include "platform/owl/control.h"
#include "platform/owl/window.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

namespace owl {

void FitLabelToText(TWindow& label) {
    QWidget* widget = label.GetWidget();
    QWidget* parent = widget ? widget->parentWidget() : nullptr;
    if (!parent)
        return;
    // Measured as it shows, without the marker of its Alt key.
    QString text = QString::fromStdString(TextWithoutMnemonics(label.GetWindowText()));
    int wanted = widget->fontMetrics().horizontalAdvance(text) + 2;
    int room = parent->width() - widget->x() - 2;
    // For example, width 80, wanted 100 and room 90 give 90; if room were 60, the width would stay
    // 80.
    if (wanted > widget->width())
        widget->resize(std::max(widget->width(), std::min(wanted, room)), widget->height());
}

}  // namespace owl
