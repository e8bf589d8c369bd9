#pragma once

// The period's volume as a share of the free volume, with a mark at every threshold.

#include <QList>
#include <QWidget>

class VolumeBar final : public QWidget
{
public:
    explicit VolumeBar(QWidget* parent = nullptr);

    // `share`: used / free volume (1 = all of it; more is drawn full, in red).
    void setFigures(double share, const QList<int>& thresholds);
    double share() const { return m_share; }
    QList<int> thresholds() const { return m_thresholds; }

    QSize sizeHint() const override { return {320, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_share = 0.0;
    QList<int> m_thresholds;
};
