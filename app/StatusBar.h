#pragma once
// A status bar of text panels side by side, each with its own width and
// alignment; the last panel takes what is left.
#include <QLabel>
#include <QWidget>
#include <vector>

class TStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TStatusBar(int panelCount, QWidget* parent = nullptr);

    int PanelCount() const { return static_cast<int>(fPanels.size()); }
    QString PanelText(int index) const { return fPanels.at(static_cast<size_t>(index))->text(); }
    void SetPanelText(int index, const QString& text) { fPanels.at(static_cast<size_t>(index))->setText(text); }
    int PanelWidth(int index) const { return fWidths.at(static_cast<size_t>(index)); }
    void SetPanelWidth(int index, int width);
    void SetPanelAlignment(int index, Qt::Alignment alignment);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange();

    std::vector<QLabel*> fPanels;
    std::vector<int> fWidths;
};
