#pragma once

// The sections of the preferences window. Each entry of the source list on the left is a
// section: one module's settings, the general settings or the combined menu extra. A section
// owns its row of the list (SourceListItem), its settings view (one tab of the window), the
// switch of its menu extra and its module key. SectionController is the base with the hooks
// every settings pane overrides; it also keeps the row's switch equal to what the menu-bar
// server has loaded and adds and removes the section's extra through the server's
// extra-loading calls. Main thread only; the state queries do not wait for the server's answer.

#include "OXTNamespace.h"

#include "Switch.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QImage;

namespace OXT_NS {

class ClockTimer;
class Controller;
class SourceListItem;

// What a row of the list tells when it is clicked or moved from with the keyboard.
class SourceListTarget {
public:
    virtual ~SourceListTarget() = default;
    virtual void selectItem(SourceListItem* row) = 0;
    virtual void previousSection(SourceListItem* row) = 0;
    virtual void nextSection(SourceListItem* row) = 0;
    virtual void resetFirstResponder() = 0;
};

class SourceListItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 259;
    static constexpr int kHeight = 40;

    explicit SourceListItem(QWidget* parent = nullptr);

    void setAction(SourceListTarget* target) { _target = target; }
    SourceListTarget* target() const { return _target; }
    void setSelected(bool selected);
    bool selected() const { return _selected; }
    bool highlighted() const { return _highlighted; }
    bool mouseInView() const { return _mouseInView; }
    void setNormalImage(const QString& name) { _normalImage = name; }
    void setSelectedImage(const QString& name) { _selectedImage = name; }
    QString normalImage() const { return _normalImage; }
    QString selectedImage() const { return _selectedImage; }
    QLabel* label() const { return _label; }
    QLabel* icon() const { return _icon; }
    Switch* toggle() const { return _toggle; }
    QLabel* combinedIcon() const { return _combinedIcon; }

    void rebuildLabel();
    void loadCombinedIcon();
    // Takes the switch off the row (the general section has none).
    void removeSwitch();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    SourceListTarget* _target = nullptr;
    bool _highlighted = false;
    bool _selected = false;
    bool _mouseInView = false;
    bool _tracking = false;
    QString _normalImage, _selectedImage;
    QLabel* _label;
    QLabel* _icon;
    QPointer<Switch> _toggle;
    QLabel* _combinedIcon = nullptr;
};

// The container of the rows.
class SourceList : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// A section's title inside its settings view.
class SectionName : public QLabel {
    Q_OBJECT
public:
    explicit SectionName(const QString& text = {}, QWidget* parent = nullptr);

protected:
    // The title over its light line one point below, drawn by itself: a shadow effect would not
    // draw inside the overlay while the overlay fades through an effect of its own.
    void paintEvent(QPaintEvent*) override;
};

// Settings-area panels: a nine-part image with 21-point side and 40-point top caps.
class SectionContainer : public QWidget {
    Q_OBJECT
public:
    explicit SectionContainer(QWidget* parent = nullptr, const QString& image = QStringLiteral("ui-area"))
        : QWidget(parent), _image(image) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _image;
};

class SectionContainerWithLabel : public SectionContainer {
    Q_OBJECT
public:
    explicit SectionContainerWithLabel(QWidget* parent = nullptr)
        : SectionContainer(parent, QStringLiteral("ui-area-header")) {}
};

class SectionContainerWithFooter : public SectionContainer {
    Q_OBJECT
public:
    explicit SectionContainerWithFooter(QWidget* parent = nullptr)
        : SectionContainer(parent, QStringLiteral("ui-area-list-header-footer")) {}
};

class SectionController : public QObject {
    Q_OBJECT
public:
    // The size of a settings view (the window's content area).
    static constexpr int kViewWidth = 572;
    static constexpr int kViewHeight = 511;

    ~SectionController() override;

    // Makes a section: its row, then its settings view (`loadView`), the combined icon and the
    // row's label, then its own set-up.
    template <typename T, typename... Args> static std::unique_ptr<T> create(Args&&... args) {
        std::unique_ptr<T> section(new T(std::forward<Args>(args)...));
        section->initWithXib();
        return section;
    }

    // ---- Hooks ----
    virtual QString stateNotificationKey() const { return {}; }
    virtual QString sectionName() const { return {}; }
    virtual QString bundleName() const { return {}; }
    virtual QString bundleFile() const { return {}; }
    // The word of the row's icons ("prefs-sourcelist-icon-<word>").
    virtual QString iconWord() const { return {}; }
    // The base part runs the switch's set-up; the general section does not call it.
    virtual void setup();
    // After every change of the switch state.
    virtual void updateOptions() {}
    // The help popover under the sender (key -100).
    virtual void help(QWidget* sender);

    Switch* stateSwitch() const { return _stateSwitch; }
    qint32 combinedKey() const { return _combinedKey; }
    void setCombinedKey(qint32 key) { _combinedKey = key; }
    QWidget* view() const { return _view; }
    SourceListItem* sourceItem() const { return _sourceItem; }
    Controller* delegate() const { return _delegate; }
    void setDelegate(Controller* delegate) { _delegate = delegate; }

    // ---- The section's menu extra ----
    // The installed extras folder, as the system names it.
    static QString extrasFolder();
    // Whether the menu-bar server has the extra of that bundle identifier loaded; a failing
    // call counts as not loaded. Waits for the answer.
    static bool isLoaded(const QString& bundleIdentifier);
    // Asks the menu-bar server to add the extra at `path` (a system name); its answer is not awaited.
    static void loadPath(const QString& path);
    void unload();
    // The user changed the switch: add or remove the extra.
    void toggle(Switch* sender);
    void checkIfExtraLoaded();
    void loadExtra();
    void bringToFront();
    void checkState();
    void setState(bool loaded);
    void loadedStateChange();

    // ---- Popover and layout strips ----
    void removeTooltip();
    void beganDrag(QWidget* strip);
    void highlightLayoutItem(QWidget* item, QWidget* strip);
    virtual void _highlightLayoutItem(QWidget* item, QWidget* strip, bool override);

    // The section's path of its extra ("<extras folder><bundleFile>.menu").
    QString extraPath() const;

protected:
    SectionController();
    // Builds the settings view; the base gives a titled view with a help button (`contentArea`
    // is where a pane puts its controls).
    virtual QWidget* loadView();
    QWidget* contentArea() const { return _contentArea; }
    void setRowIcons(const QString& word);

private:
    void initWithXib();
    void loadSourceListItem();
    void askLoadedState(bool recheckWhenAbsent);

    QPointer<Switch> _stateSwitch;
    qint32 _combinedKey = 0;
    QPointer<QWidget> _view;
    QPointer<QWidget> _contentArea;
    QPointer<SourceListItem> _sourceItem;
    Controller* _delegate = nullptr;
    int _userChanges = 0;
    std::unique_ptr<ClockTimer> _recheckSoon, _recheckLater, _retry, _reload;
};

} // namespace OXT_NS
