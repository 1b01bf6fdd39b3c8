#pragma once

// The history of one sensor in the sensors menu: a single line over the last hour, 24 hours or
// 7 days, scaled between the lowest positive and the highest value shown, with both written at
// the left (in the user's temperature unit for temperatures) and the period at the top right.
// The sensor is named by its key and looked up in the shared collector at every drawing, so
// the graph never holds an item the collector let go.

#include "OXTNamespace.h"

#include "HistoryGraph.h"

namespace OXT_NS {

class SensorStatCollectorItem;

// The band a window of points is drawn in: `low` the lowest positive value (0 when none is
// positive), `peak` the highest; a line within one whole unit is widened by 1 on each side.
struct SensorGraphScale {
    double low = 0;
    double peak = 0;
};
SensorGraphScale sensorGraphScale(const QList<HistoryGraphPoint>& points);
// The points with every positive "v" as its share of the band (the lowest just above the
// baseline, at 0.01); a band of no height draws its line at half the height. Gaps and values
// of 0 or below stay as they are.
QList<HistoryGraphPoint> sensorGraphScaled(const QList<HistoryGraphPoint>& points, const SensorGraphScale& scale);

class SensorGraph : public HistoryGraph {
    Q_OBJECT
public:
    explicit SensorGraph(const QRect& frame, QWidget* parent = nullptr);

    // The sensor shown: its key in the shared sensor collector; none draws an empty graph.
    void setSensorKey(const QString& key);
    const QString& sensorKey() const { return _key; }
    SensorStatCollectorItem* item() const;

    void updateCache() override;
    void prepareToDraw(QPainter& painter) override;

    const SensorGraphScale& scale() const { return _scale; }
    // The two labels as drawn: numbers in the user's unit for temperatures, "%.0f" otherwise.
    QString minimumLabel() const;
    QString maximumLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _key;
    SensorGraphScale _scale;
};

} // namespace OXT_NS
