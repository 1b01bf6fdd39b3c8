#pragma once

// A module for tests of the menu-extra host: its width, name and summary row are set by the
// test, every hook it receives is recorded, and its setup can raise.

#include "OXTNamespace.h"

#include "OXTMenuExtraContentView.h"
#include "OXTModule.h"

#include <QColor>
#include <QStringList>

#include <functional>

namespace OXT_NS {

// A menu-bar view of a fixed width, filled with one colour.
class TestModuleView : public OXTMenuExtraContentView {
    Q_OBJECT
public:
    TestModuleView(OXTMenuExtra* extra, double width, QColor color);
    double size() override { return _width; }
    void setWidth(double width) { _width = width; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _width;
    QColor _color;
};

struct TestModuleOptions {
    QString name = QStringLiteral("Test");
    double width = 24;
    QColor color = QColor(0x20, 0x80, 0x20);
    bool combinedView = true;
    bool throwInSetup = false;
    // The set-up leaves the menu for later (setupInterface); its build is the hook
    // "buildInterface", which can raise.
    bool menuLater = false;
    bool throwInBuildInterface = false;
    bool throwInPartialUnload = false;
    bool throwInWillUnload = false;
    QStringList menuItems = {QStringLiteral("Test item")};
    // Called with each hook's name as it arrives, and "destroyed" when the module goes.
    std::function<void(const QString&)> onHook;
};

class TestModule : public OXTModule {
    Q_OBJECT
public:
    explicit TestModule(TestModuleOptions options = {});
    ~TestModule() override;

    // Every hook received, in order: "loadViewWithExtra", "setup", ...
    QStringList hooks;

    QWidget* combinedView() override;
    void loadViewWithExtra(OXTMenuExtra* extra) override;
    QString moduleName() override { return _options.name; }
    void loadCombinedMode() override;
    void skinChange(const Notification& notification) override;
    void setup() override;
    void loadNotifications() override;
    void willUnload() override;
    void partialUnload() override;
    void rebuildMenu() override;

    TestModuleView* testView() const { return static_cast<TestModuleView*>(view()); }
    OXTMenuExtra* hostingExtra() const { return _extra; }

protected:
    void buildInterface() override;

private:
    void record(const QString& hook);
    TestModuleOptions _options;
};

} // namespace OXT_NS
