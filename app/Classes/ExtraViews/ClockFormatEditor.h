#pragma once

// The editor of a clock format of the time settings: the menu-bar clock ("ClockDisplayMode") or
// the world-clock rows ("WorldClockDisplayMode"). A token field holds the list being edited, and
// palettes of ready-made tokens, grouped by kind, are dragged into it; typed text goes between
// the tokens. Saving stores the list, redraws the preview and tells the running clock; cancelling
// stores nothing. The section shows the editor in its overlay from `edit` until `finished`.

#include "OXTNamespace.h"

#include "HaloTextField.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QGridLayout;
class QPushButton;

namespace OXT_NS {

class ClockPreviewField;

class ClockFormatEditor : public QWidget, public HaloTextFieldDelegate {
    Q_OBJECT
public:
    enum class Kind { Menubar, WorldClock };

    explicit ClockFormatEditor(Kind kind, QWidget* parent = nullptr);
    ~ClockFormatEditor() override;

    Kind kind() const { return _kind; }
    // The preference the editor writes.
    QString key() const;
    HaloTextField* formatField() const { return _field; }
    // The palettes in their order, each with its caption.
    const QList<HaloTextField*>& palettes() const { return _palettes; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* cancelButton() const { return _cancel; }
    // The preview redrawn after a save.
    void setPreview(ClockPreviewField* preview) { _preview = preview; }

    // The stored list into the field, the field focused with the insertion point at its end.
    void edit();
    // Stores the field's list, redraws the preview and announces the change; then `finished`.
    void save();
    // `finished`, nothing stored.
    void cancel();

    // What a token shows in every field of the section, and the caption the menu-bar editing
    // field adds after it.
    static std::optional<QString> sampleForToken(const QString& token);
    static std::optional<QString> captionForToken(const QString& token);
    // The picture of an icon token.
    static QImage iconForImage(const QString& token);

    QImage haloFieldImageForRepresentedObject(HaloTextField* field, const QString& word) override;
    std::optional<QString> haloFieldDisplayStringForRepresentedObject(HaloTextField* field,
                                                                      const QString& word) override;
    std::optional<QString> haloFieldAttributedDisplayStringForRepresentedObject(HaloTextField* field,
                                                                                const QString& word) override;

signals:
    void finished();

private:
    // The palette of index `row` offering `tokens` (separated by blanks) under `caption`.
    HaloTextField* addPalette(QGridLayout* grid, int row, const QString& caption, const QString& tokens);

    Kind _kind;
    HaloTextField* _field = nullptr;
    QList<HaloTextField*> _palettes;
    QPushButton* _save = nullptr;
    QPushButton* _cancel = nullptr;
    QPointer<ClockPreviewField> _preview;
};

} // namespace OXT_NS
