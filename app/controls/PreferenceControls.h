#pragma once

// The four controls that bind one key of the shared preference store each: checkbox, pop-up,
// slider and colour well, with their dark variants for the options popover. A bound control
// shows the stored value when it is bound (setPrefKey), writes the new value when the user
// changes it, announces the change to every running menu extra with a distributed notification
// whose user information is {"key": prefKey, "resetKey": notificationKey}, and then calls the
// callbacks its pane registered, in the order they were added, with the control. A control
// never watches the store: a pane that changes a key behind its back calls updateValue.
// Main thread only.

#include "OXTNamespace.h"

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QPointer>
#include <QSlider>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QColorDialog;

namespace OXT_NS {

class ClockTimer;

// The binding record every bound control carries.
class PreferenceBinding {
public:
    using Operation = std::function<void(QWidget* control)>;

    QString prefKey;
    QString notificationName;
    QString notificationKey;

    void addTarget(QObject* target, Operation operation);
    // Posts the change notification (nothing without a notification name).
    void postChange() const;
    // Calls every target's operation in order; a target that is gone is skipped.
    void callTargets(QWidget* control) const;
    int targetCount() const { return int(_targets.size()); }

private:
    struct Target {
        QPointer<QObject> object;
        bool hadObject = false;
        Operation operation;
    };
    std::vector<Target> _targets;
};

// What every bound control offers; `updateValue` re-reads the store.
#define OXT_BOUND_CONTROL                                                                                    \
public:                                                                                                      \
    void setPrefKey(const QString& key) {                                                                    \
        _binding.prefKey = key;                                                                              \
        updateValue();                                                                                       \
    }                                                                                                        \
    QString prefKey() const {                                                                                \
        return _binding.prefKey;                                                                             \
    }                                                                                                        \
    void setNotificationName(const QString& name) {                                                          \
        _binding.notificationName = name;                                                                    \
    }                                                                                                        \
    QString notificationName() const {                                                                       \
        return _binding.notificationName;                                                                    \
    }                                                                                                        \
    void setNotificationKey(const QString& key) {                                                            \
        _binding.notificationKey = key;                                                                      \
    }                                                                                                        \
    QString notificationKey() const {                                                                        \
        return _binding.notificationKey;                                                                     \
    }                                                                                                        \
    void addTarget(QObject* target, PreferenceBinding::Operation operation) {                                \
        _binding.addTarget(target, std::move(operation));                                                    \
    }                                                                                                        \
    const PreferenceBinding& binding() const {                                                               \
        return _binding;                                                                                     \
    }                                                                                                        \
                                                                                                             \
protected:                                                                                                   \
    PreferenceBinding _binding;                                                                              \
                                                                                                             \
public:

class OXTCheckbox : public QAbstractButton {
    Q_OBJECT
    OXT_BOUND_CONTROL
public:
    explicit OXTCheckbox(QWidget* parent = nullptr, bool dark = false);

    Qt::CheckState checkState() const { return _state; }
    void setCheckState(Qt::CheckState state);
    // 1 on, 0 off, -1 mixed: what is stored.
    qint32 stateValue() const;

    void updateValue();
    // The control's own action: store, post, call back.
    void changeValue();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override;
    void checkStateSet() override;

private:
    bool _dark;
    Qt::CheckState _state = Qt::Unchecked;
};

class OXTPopUpButton : public QComboBox {
    Q_OBJECT
    OXT_BOUND_CONTROL
public:
    // Item data role holding whether the item shows its check mark.
    static constexpr int kItemStateRole = Qt::UserRole + 1;

    explicit OXTPopUpButton(QWidget* parent = nullptr, bool dark = false);

    // The represented object of an item (Qt::UserRole), invalid when it has none.
    void addItemWithObject(const QString& title, const QVariant& object = {});
    QVariant representedObject(int index) const { return itemData(index, Qt::UserRole); }
    bool itemState(int index) const { return itemData(index, kItemStateRole).toBool(); }

    void updateValue();
    void changeValue();
    // What a window layout does once it has placed the control: the light pop-up is drawn 3
    // points to the left and 3 points wider than its frame, so its text lines up with labels.
    void awakeFromNib();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool _dark;
};

class OXTSlider : public QSlider {
    Q_OBJECT
    OXT_BOUND_CONTROL
public:
    explicit OXTSlider(QWidget* parent = nullptr, bool dark = false);

    // The slider's value range and value, in the units stored.
    void setRange(double minimum, double maximum);
    double minimumValue() const { return _minimum; }
    double maximumValue() const { return _maximum; }
    double doubleValue() const { return _value; }
    void setDoubleValue(double value);

    // Shows and stores its value mirrored: 0.9 minus it.
    bool reverses() const { return _reverses; }
    void setReverses(bool reverses) { _reverses = reverses; }

    void updateValue();
    // Every movement: the callbacks only.
    void changeValue();
    // The end of the user's drag: store and post once.
    void finishedSliding();
    void saveValue();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showPosition();
    bool _dark;
    bool _reverses = false;
    double _minimum = 0, _maximum = 1, _value = 0;
    static constexpr int kSteps = 1000;
};

class OXTColorWell : public QAbstractButton {
    Q_OBJECT
    OXT_BOUND_CONTROL
public:
    explicit OXTColorWell(QWidget* parent = nullptr);
    ~OXTColorWell() override;

    QColor color() const { return _color; }
    // An invalid colour is ignored: the well keeps its colour.
    void setColor(const QColor& color);
    void setEnabled(bool enabled);

    void updateValue();
    // Stores and calls back at once; the notification follows 0.1 s after the last of a run of
    // changes.
    void changeValue();
    void sendNotification();
    // The colour panel let go of the well.
    void deactivate();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void openPanel();
    QColor _color = Qt::black;
    std::unique_ptr<ClockTimer> _pendingNotification;
    QPointer<QColorDialog> _panel;
};

// The dark variants shown in the options popover: they bind, store and notify as their bases.
class TooltipCheckbox : public OXTCheckbox {
    Q_OBJECT
public:
    explicit TooltipCheckbox(QWidget* parent = nullptr) : OXTCheckbox(parent, true) {}
};

class TooltipColorwell : public OXTColorWell {
    Q_OBJECT
public:
    explicit TooltipColorwell(QWidget* parent = nullptr) : OXTColorWell(parent) {}
};

class TooltipPopUpButton : public OXTPopUpButton {
    Q_OBJECT
public:
    explicit TooltipPopUpButton(QWidget* parent = nullptr) : OXTPopUpButton(parent, true) {}
    // Keeps its frame as the layout placed it.
    void awakeFromNib() {}
};

class TooltipSlider : public OXTSlider {
    Q_OBJECT
public:
    explicit TooltipSlider(QWidget* parent = nullptr) : OXTSlider(parent, true) {}
};

// Helvetica at `pixels` (one point of the design is one pixel).
QFont controlFont(int pixels = 11, bool bold = false);

} // namespace OXT_NS
