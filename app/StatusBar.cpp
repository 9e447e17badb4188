/*
 * Positions framed label panels by hand: each starts 50 wide, and Arrange lays them out left to
 * right after every width change and every resize, with the last panel taking whatever the bar has
 * left.
 */
#include "StatusBar.h"

TStatusBar::TStatusBar(int panelCount, QWidget* parent) : QWidget(parent)
{
    for (int i = 0; i < panelCount; ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        panel->setIndent(4);
        fPanels.push_back(panel);
        fWidths.push_back(50);
    }
}

void TStatusBar::SetPanelWidth(int index, int width)
{
    fWidths.at(static_cast<size_t>(index)) = width;
    Arrange();
}

void TStatusBar::SetPanelAlignment(int index, Qt::Alignment alignment)
{
    fPanels.at(static_cast<size_t>(index))->setAlignment(alignment | Qt::AlignVCenter);
}

void TStatusBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Arrange();
}

void TStatusBar::Arrange()
{
    int x = 0;
    for (size_t i = 0; i < fPanels.size(); ++i) {
        const bool last = i + 1 == fPanels.size();
        const int w = last ? std::max(0, width() - x) : fWidths[i];
        // Each label is 2 narrower than its slot; with widths 80 and 60 on a 300-wide bar, the
        // three labels are 78, 58 and 158 wide.
        fPanels[i]->setGeometry(x, 1, w - 2, height() - 1);
        x += w;
    }
}
