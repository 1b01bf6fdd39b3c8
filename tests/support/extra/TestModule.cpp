/*
 * Acts out a module's life as its options direct, leaving a trace a test can read. The hooks
 * defined here first pass their name to record(), so one that then throws has already been noted.
 * The unload hooks also drop pending interface work before they may throw.
 */
#include "TestModule.h"

#include "Exception.h"

#include <QPainter>

namespace OXT_NS {

// The rectangle loses the fraction while size() keeps it: a width of 24.5 gives a 24-pixel
// rectangle and a size of 24.5.
TestModuleView::TestModuleView(OXTMenuExtra* extra, double width, QColor color)
    : OXTMenuExtraContentView(QRect(0, 0, int(width), 22), extra), _width(width), _color(color) {}

void TestModuleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), height()), _color);
}

TestModule::TestModule(TestModuleOptions options) : _options(std::move(options)) {}

TestModule::~TestModule() {
    // Goes to the callback alone, as the hooks list dies with the module.
    if (_options.onHook)
        _options.onHook(QStringLiteral("destroyed"));
}

void TestModule::record(const QString& hook) {
    hooks << hook;
    if (_options.onHook)
        _options.onHook(hook);
}

QWidget* TestModule::combinedView() {
    record(QStringLiteral("combinedView"));
    if (!_options.combinedView)
        return nullptr;
    auto* row = new QWidget; // handed to the combined-menu item, which owns it
    row->setFixedSize(225, 20);
    return row;
}

void TestModule::loadViewWithExtra(OXTMenuExtra* extra) {
    record(QStringLiteral("loadViewWithExtra"));
    _view = std::make_unique<TestModuleView>(extra, _options.width, _options.color);
    for (const QString& title : _options.menuItems)
        menu()->addAction(title);
}

void TestModule::loadCombinedMode() {
    record(QStringLiteral("loadCombinedMode"));
    OXTModule::loadCombinedMode();
}

void TestModule::skinChange(const Notification&) {
    record(QStringLiteral("skinChange"));
}

void TestModule::setup() {
    record(QStringLiteral("setup"));
    // Comes before the menuLater check: with both options set, setup throws and setupInterface is
    // not called.
    if (_options.throwInSetup)
        throw Exception(QStringLiteral("TestException"), QStringLiteral("setup failed on purpose"));
    if (_options.menuLater)
        setupInterface();
}

void TestModule::buildInterface() {
    record(QStringLiteral("buildInterface"));
    if (_options.throwInBuildInterface)
        throw Exception(QStringLiteral("TestException"), QStringLiteral("the menu failed on purpose"));
}

void TestModule::loadNotifications() {
    record(QStringLiteral("loadNotifications"));
}

void TestModule::willUnload() {
    record(QStringLiteral("willUnload"));
    dropPendingInterface();
    if (_options.throwInWillUnload)
        throw Exception(QStringLiteral("TestException"), QStringLiteral("willUnload failed on purpose"));
}

void TestModule::partialUnload() {
    record(QStringLiteral("partialUnload"));
    dropPendingInterface();
    // Cleared before the possible throw, so hostingExtra() answers null even after a partialUnload
    // that failed.
    _extra = nullptr;
    if (_options.throwInPartialUnload)
        throw Exception(QStringLiteral("TestException"), QStringLiteral("partialUnload failed on purpose"));
}

void TestModule::rebuildMenu() {
    record(QStringLiteral("rebuildMenu"));
}

} // namespace OXT_NS
