/*
 * Keeps named views of the table, the tree and the JSONPath query, and puts them back on whatever
 * document and table are shown. ViewLibrary holds the list and the active name in memory, writes
 * changes to the preferences, then redraws the combo box and the dialog list from memory.
 * capture() reads a view from the live widgets; applyToDocument() and applyToTable() push one
 * back. A finished load re-applies the active view's tree and query, a built table its columns,
 * filters and sorting. ViewsDialog supplies the widgets, which ViewLibrary finds by object name
 * and wires up.
 */
#include "interface/workspace/table/viewlibrary.h"

#include "interface/core/parser.h"
#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/io/openflow.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/model/preferences.h"
#include "interface/editor/ui/notices.h"
#include "interface/window/appview.h"
#include "interface/workspace/table/tableview.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

namespace voxtrel::workspace {

namespace {

    using editor::Language;

    // Both values are JSON text: an array of views under the first key, a quoted name or null
    // under the second.
    constexpr const char* kViewsKey = "voxtrel-saved-views";
    constexpr const char* kActiveKey = "voxtrel-active-view";

    QString fromStd(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// Builds the widgets without texts; ViewLibrary::renderTexts() fills them in and can do so again
// in another language. It looks them up with findChild, so the object names set here must match
// the ones used there.
ViewsDialog::ViewsDialog(QWidget* parent)
    : OverlayPanel(parent, { "viewsOverlay", "viewsPanel", "btnViewsClose" }, QSize(620, 560))
{
    auto* text = new QLabel(box());
    text->setObjectName(QStringLiteral("viewsText"));
    text->setWordWrap(true);
    body()->addWidget(text);
    auto* saveRow = new QHBoxLayout;
    m_name = new QLineEdit(box());
    m_name->setObjectName(QStringLiteral("viewNameInput"));
    m_name->setMaxLength(80);
    saveRow->addWidget(m_name, 1);
    auto* saveButton = new QPushButton(box());
    saveButton->setObjectName(QStringLiteral("btnSaveView"));
    saveRow->addWidget(saveButton);
    body()->addLayout(saveRow);
    auto* scroll = new QScrollArea(box());
    scroll->setObjectName(QStringLiteral("viewsList"));
    scroll->setWidgetResizable(true);
    body()->addWidget(scroll, 1);
    auto* bottom = new QHBoxLayout;
    auto* clear = new QPushButton(box());
    clear->setObjectName(QStringLiteral("btnClearActiveView"));
    auto* close = new QPushButton(box());
    close->setObjectName(QStringLiteral("btnCloseViews"));
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    bottom->addWidget(clear);
    bottom->addStretch(1);
    bottom->addWidget(close);
    body()->addLayout(bottom);
}

void ViewsDialog::aboutToShow()
{
    // The focus is set once control is back in the event loop, not within this call. With m_name
    // as the context object, the call is dropped if the field is gone by then.
    QTimer::singleShot(0, m_name, [this] { m_name->setFocus(); });
}

// Loads the stored state first and connects the signals afterwards. The list has to be read before
// the active name, because find() checks that name against m_views.
ViewLibrary::ViewLibrary(window::AppView* view, TableView* table, QComboBox* select)
    : QObject(view)
    , m_view(view)
    , m_table(table)
    , m_select(select)
    , m_dialog(new ViewsDialog(view))
{
    editor::Preferences& prefs = view->preferences();
    // Text that does not parse leaves the list empty; parsed text still passes through
    // safeSavedViews before it is used.
    if (auto stored = core::parseJson(prefs.read(QString::fromLatin1(kViewsKey), QStringLiteral("[]")).toStdString()))
        m_views = core::safeSavedViews(&stored.value());
    // The stored name is taken over if it is a JSON string that names a loaded view. The default
    // null, or the name of a view that is not in the list, leaves no view active.
    if (auto active
        = core::parseJson(prefs.read(QString::fromLatin1(kActiveKey), QStringLiteral("null")).toStdString());
        active && active.value().isString() && find(std::string(active.value().str())))
        m_active = std::string(active.value().str());
    renderSelect();

    // activated is emitted for a choice by the user, not for setCurrentIndex, so redrawing the box
    // does not apply a view. The first entry carries an empty name: choosing it does not clear the
    // active view, it just sets the box back to that view.
    connect(m_select, &QComboBox::activated, this, [this](int index) {
        const QString name = m_select->itemData(index).toString();
        if (!name.isEmpty())
            apply(name.toStdString(), true);
        else
            renderSelect();
    });
    // The active view follows every newly loaded document, its tree settings over the tab's
    // own view (the workspace restores that on the same signal, connected before this), its
    // query run in the JSONPath bar.
    connect(m_view->openFlow(), &editor::OpenFlow::loadFinished, this,
        [this](editor::DocumentSession* session, const QString&, bool ok) {
            // applyToDocument() works on the session being shown, so a load that ended in another
            // tab must not get through here.
            if (!ok || !m_active || session != m_view->session())
                return;
            if (const core::SavedView* v = find(*m_active)) {
                applyToDocument(*v);
                if (!v->jsonPath.empty() && session->hasDocument()) {
                    // The dialect is set before the query is started, so that the query runs with
                    // the dialect it was saved with.
                    session->pathDialect() = v->jsonPathDialect;
                    m_view->runAction(QStringLiteral("runJsonPath"), fromStd(v->jsonPath));
                }
            }
        });
    // apply() skips the table part while there is no table; this handler makes up for it as soon
    // as one is built.
    connect(m_table, &TableView::tableBuilt, this, [this] {
        if (m_active)
            if (const core::SavedView* v = find(*m_active))
                applyToTable(*v);
    });

    // The dialog.
    auto* saveButton = m_dialog->findChild<QPushButton*>(QStringLiteral("btnSaveView"));
    auto* clear = m_dialog->findChild<QPushButton*>(QStringLiteral("btnClearActiveView"));
    connect(saveButton, &QPushButton::clicked, this, [this] { save(m_dialog->nameField()->text()); });
    connect(m_dialog->nameField(), &QLineEdit::returnPressed, this, [this] { save(m_dialog->nameField()->text()); });
    connect(clear, &QPushButton::clicked, this, [this] { clearActive(); });
    renderTexts();
}

// Returns a pointer into m_views, or null when no view has that name. The pointer is good until
// the list changes, which store() also does by assigning a new one.
const core::SavedView* ViewLibrary::find(const std::string& name) const
{
    auto it = std::find_if(m_views.begin(), m_views.end(), [&](const core::SavedView& v) { return v.name == name; });
    return it == m_views.end() ? nullptr : &*it;
}

// Sets the texts of the dialog in the current language. The combo box and the list are redrawn as
// well, since they contain translated text of their own.
void ViewLibrary::renderTexts()
{
    m_dialog->setTitle(Language::pick("Gespeicherte Ansichten und Abfragen", "Saved views and queries"));
    if (auto* text = m_dialog->findChild<QLabel*>(QStringLiteral("viewsText")))
        text->setText(Language::pick(
            "Speichert Spalten, Filter, Sortierung, JSONPath, aufgeklappte Baumebenen, Zeilennummern, "
            "Minimap und Einrückungslinien. Die aktive Ansicht wird beim nächsten Dokument "
            "wiederverwendet.",
            "Saves columns, filters, sorting, JSONPath, expanded tree levels, line numbers, minimap and indentation "
            "guides. The active view is reused for the next document."));
    m_dialog->nameField()->setPlaceholderText(Language::pick("Name der Ansicht", "View name"));
    if (auto* b = m_dialog->findChild<QPushButton*>(QStringLiteral("btnSaveView")))
        b->setText(Language::pick("Aktuelle Ansicht speichern", "Save current view"));
    if (auto* b = m_dialog->findChild<QPushButton*>(QStringLiteral("btnClearActiveView")))
        b->setText(Language::pick("Aktive Ansicht lösen", "Clear active view"));
    if (auto* b = m_dialog->findChild<QPushButton*>(QStringLiteral("btnCloseViews")))
        b->setText(Language::pick("Schließen", "Close"));
    renderSelect();
    renderDialog();
}

// Refills the box from m_views, each entry carrying its view's name as data, and selects the
// active view.
void ViewLibrary::renderSelect()
{
    // Clearing and refilling changes the current index several times; listeners must not take that
    // for a choice.
    const QSignalBlocker block(m_select);
    m_select->clear();
    m_select->addItem(Language::pick("Ansicht wählen…", "Choose view…"), QString());
    for (const core::SavedView& v : m_views)
        m_select->addItem(fromStd(v.name), fromStd(v.name));
    const int at = m_active ? m_select->findData(fromStd(*m_active)) : 0;
    // findData gives -1 for a name that is not in the box, which becomes 0, the prompt entry. With
    // views A and B and B active it gives 2, as the prompt comes first.
    m_select->setCurrentIndex(std::max(0, at));
}

// Builds a complete new list and swaps it in, so no row has to be updated in place.
void ViewLibrary::renderDialog()
{
    auto* scroll = m_dialog->findChild<QScrollArea*>(QStringLiteral("viewsList"));
    if (!scroll)
        return;
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    if (m_views.empty()) {
        auto* none = new QLabel(Language::pick("Noch keine Ansichten gespeichert.", "No saved views yet."), list);
        none->setObjectName(QStringLiteral("viewsEmpty"));
        layout->addWidget(none);
    }
    for (const core::SavedView& v : m_views) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("viewRow"));
        row->setProperty("view", fromStd(v.name));
        // An empty m_active compares unequal to any name, so without an active view no row is
        // marked.
        row->setProperty("active", m_active == v.name);
        row->setAttribute(Qt::WA_StyledBackground);
        auto* line = new QHBoxLayout(row);
        // The column list includes the hidden ones: 10 columns with 3 hidden and 2 rules read
        // "7/10 columns · 2 filters". The subtraction relies on there being no more hidden names
        // than columns.
        QString detail = Language::pick("%1/%2 Spalten · %3 Filter", "%1/%2 columns · %3 filters")
                             .arg(v.columns.size() - v.hidden.size())
                             .arg(v.columns.size())
                             .arg(v.rules.size());
        if (!v.jsonPath.empty())
            detail += QStringLiteral(" · JSONPath");
        if (v.tree)
            detail += Language::pick(" · Baumebene %1", " · tree level %1").arg(v.tree->level);
        // The label shows rich text, so the name is escaped to keep a "<" in it from being read as
        // markup. Passing both texts to one arg() call also keeps a "%2" inside a name from being
        // replaced.
        auto* label = new QLabel(
            QStringLiteral("<b>%1</b><br><small>%2</small>").arg(fromStd(v.name).toHtmlEscaped(), detail), row);
        label->setObjectName(QStringLiteral("viewLabel"));
        line->addWidget(label, 1);
        auto* applyButton = new QPushButton(Language::pick("Anwenden", "Apply"), row);
        applyButton->setObjectName(QStringLiteral("btnApplyView"));
        // The buttons hold a copy of the name, because a reference into m_views would dangle once
        // the list changes.
        const std::string name = v.name;
        connect(applyButton, &QPushButton::clicked, this, [this, name] { apply(name, true); });
        line->addWidget(applyButton);
        auto* deleteButton = new QPushButton(Language::pick("Löschen", "Delete"), row);
        deleteButton->setObjectName(QStringLiteral("btnDeleteView"));
        connect(deleteButton, &QPushButton::clicked, this, [this, name] { remove(name); });
        line->addWidget(deleteButton);
        layout->addWidget(row);
    }
    layout->addStretch(1);
    // The click that led here may come from the old list: it goes once that is over.
    if (QWidget* old = scroll->takeWidget())
        old->deleteLater();
    // The scroll area owns the new list from here on. setWidget deletes a widget still in place at
    // once, and with it the button whose handler may be running, so the old list has to be taken
    // out before.
    scroll->setWidget(list);
}

bool ViewLibrary::isDialogShown() const { return m_dialog->isVisible(); }

void ViewLibrary::showDialog()
{
    renderDialog();
    m_dialog->showPanel();
}

// Reads the view from the live state without changing it. The table part is assigned to the
// TableState base of the view; name, query and tree settings are filled in separately.
core::SavedView ViewLibrary::capture(const std::string& name) const
{
    core::SavedView v;
    static_cast<core::TableState&>(v) = m_table->tableState();
    v.name = name;
    // Without a document the query stays empty, and a view with an empty query starts none when
    // applied. A dialect that was not set is saved as Builtin.
    if (m_view->session()->hasDocument()) {
        v.jsonPath = m_view->session()->pathQuery().toStdString();
        v.jsonPathDialect = m_view->session()->pathDialect().value_or(core::JsonPathDialect::Builtin);
    }
    const editor::RowModel& rows = m_view->session()->rows();
    core::TreeSettings tree;
    tree.expanded.assign(rows.expandedPaths().begin(), rows.expandedPaths().end());
    // Sorted, so that the same tree state gives the same stored list whatever order the row model
    // iterates in.
    std::sort(tree.expanded.begin(), tree.expanded.end());
    tree.collapsed.assign(rows.collapsedInExpandAll().begin(), rows.collapsedInExpandAll().end());
    std::sort(tree.collapsed.begin(), tree.collapsed.end());
    tree.expandAllMode = rows.expandAllMode();
    // A limit of 0 or less is left out; applyToDocument() turns the missing value back into
    // kUnlimited.
    if (rows.depthLimit() > 0)
        tree.expandDepth = rows.depthLimit();
    tree.level = rows.currentExpandLevel();
    tree.lineNumbers = m_view->tree()->showLineNumbers();
    tree.minimap = m_view->tree()->showMinimap();
    tree.indentGuides = m_view->tree()->showIndentGuides();
    v.tree = tree;
    return v;
}

// Saves under the trimmed name, so " Sales " and "Sales" are the same view. An existing view keeps
// its place in the list. Nothing is applied, since the captured state is the one on screen.
void ViewLibrary::save(const QString& typed)
{
    const std::string name = typed.trimmed().toStdString();
    if (name.empty()) {
        m_dialog->nameField()->setFocus();
        return;
    }
    core::SavedView v = capture(name);
    auto it = std::find_if(m_views.begin(), m_views.end(), [&](const core::SavedView& s) { return s.name == name; });
    if (it != m_views.end())
        *it = std::move(v);
    else
        m_views.push_back(std::move(v));
    m_active = name;
    store();
    m_dialog->nameField()->clear();
    renderSelect();
    renderDialog();
    m_view->notices().notify(Language::pick("Ansicht gespeichert: %1", "View saved: %1").arg(fromStd(name)));
}

// An unknown name changes nothing. Otherwise v stays valid to the end, because nothing in this
// method alters m_views.
void ViewLibrary::apply(const std::string& name, bool notify)
{
    const core::SavedView* v = find(name);
    if (!v)
        return;
    m_active = name;
    // The list itself is unchanged, so just the name is written, as a quoted JSON string like the
    // constructor expects.
    m_view->preferences().write(QString::fromLatin1(kActiveKey), fromStd(core::toJson(core::Value::string(name))));
    applyToDocument(*v);
    // The view's query runs in the JSONPath bar.
    if (!v->jsonPath.empty() && m_view->session()->hasDocument()) {
        m_view->session()->pathDialect() = v->jsonPathDialect;
        m_view->runAction(QStringLiteral("runJsonPath"), fromStd(v->jsonPath));
    }
    applyToTable(*v);
    renderSelect();
    renderDialog();
    if (notify)
        m_view->notices().notify(Language::pick("Ansicht angewendet: %1", "View applied: %1").arg(fromStd(name)));
}

// Restores the tree settings on the shown document; a view without them, or a session without a
// document, is left alone.
void ViewLibrary::applyToDocument(const core::SavedView& v)
{
    if (!v.tree || !m_view->session()->hasDocument())
        return;
    const core::TreeSettings& tree = *v.tree;
    editor::RowModel& rows = m_view->session()->rows();
    // An empty list of expanded paths is replaced by the root.
    const std::vector<std::string> expanded
        = tree.expanded.empty() ? std::vector<std::string> { "root" } : tree.expanded;
    rows.applyView(expanded, tree.expandAllMode, tree.expandDepth ? *tree.expandDepth : editor::RowModel::kUnlimited,
        tree.collapsed);
    // The saved level is brought into the range of int before the cast: 0 becomes 1, and anything
    // above INT_MAX becomes INT_MAX.
    rows.setExpandLevel(static_cast<int>(std::clamp<int64_t>(tree.level, 1, INT_MAX)));
    m_view->tree()->setShowLineNumbers(tree.lineNumbers);
    m_view->tree()->setShowMinimap(tree.minimap);
    m_view->tree()->setShowIndentGuides(tree.indentGuides);
    // The three switches were set on the tree directly, so the buttons showing them have to catch
    // up.
    m_view->editor()->updateToggleButtons();
    m_view->session()->viewChanged();
}

// The saved view may come from a table with other columns, so applySavedView first fits it to the
// ones this table has.
void ViewLibrary::applyToTable(const core::SavedView& v)
{
    if (m_table->hasTable())
        m_table->applyTableState(core::applySavedView(v, m_table->allColumns()));
}

// Deletes the view and, if it was active, the link to it; the table and tree on screen stay as
// they are. The name must not refer to an entry of m_views, as erasing moves the entries while
// they are compared.
void ViewLibrary::remove(const std::string& name)
{
    std::erase_if(m_views, [&](const core::SavedView& v) { return v.name == name; });
    if (m_active == name)
        m_active.reset();
    store();
    renderSelect();
    renderDialog();
}

// Forgets which view is active without undoing what it set; documents loaded from now on are left
// as they come.
void ViewLibrary::clearActive()
{
    m_active.reset();
    store();
    renderSelect();
    renderDialog();
}

void ViewLibrary::store()
{
    // What is stored is bounded the way reading it back bounds it.
    const core::Value list = core::savedViewsValue(m_views);
    // Memory takes over the bounded list too, so the session shows what the next start will read.
    // Pointers from find() are invalid after this.
    m_views = core::safeSavedViews(&list);
    editor::Preferences& prefs = m_view->preferences();
    prefs.write(QString::fromLatin1(kViewsKey), fromStd(core::toJson(core::savedViewsValue(m_views))));
    prefs.write(QString::fromLatin1(kActiveKey),
        m_active ? fromStd(core::toJson(core::Value::string(*m_active))) : QStringLiteral("null"));
}

} // namespace voxtrel::workspace
