#include "program/VELORA1.h"

#include "program/Demoform.h"
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/Form3.h"
#include "program/Profile.h"
#include "reader/MVXMLParser.h"
#include "toolkit/Pictures.h"
#include "toolkit/Services.h"

#include <iostream>
#include <vector>

namespace VELORA1 {

using namespace MVXMLParser;

namespace {
// The reader shows its file-open message in the toolkit's box (and so through
// its test hook): connected here once, for every program, test and benchmark.
[[maybe_unused]] const bool ReaderMessageConnected = (MVXMLParser::MsgBox = &toolkit::MsgBox, true);

// The label that shows an item, found by the name the item table gives it.
toolkit::Label& ItemLabel(Form1Window& form, std::size_t item)
{
    const std::string_view name = profile::Items[item].control;
    auto* label = form.findChild<toolkit::Label*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (!label)
        qFatal("the main window has no label %.*s", static_cast<int>(name.size()), name.data());
    return *label;
}

// The pictures of the names before and after the one on show, in the name
// list's order: the next Up or Down key finds its picture decoded and its
// texts laid out. The rows the choice loaded are read for their profiles,
// then let go of.
void PrefetchNeighbours()
{
    struct Release {
        ~Release() { ReleaseTagList(); }
    } release;
    Form1Window* form = Form1.IfLoaded();
    if (!form)
        return;
    const QString shown = toolkit::Q(SelectedName);
    int at = form->Combo1.currentIndex();
    if (form->Combo1.itemText(at) != shown)
        at = form->Combo1.findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0)
        return;
    std::vector<std::string> pictures, names;
    for (const int neighbour : {at + 1, at - 1}) {
        if (neighbour < 0 || neighbour >= form->Combo1.count())
            continue;
        // The first character of that name, as ShowCharacter finds it.
        const std::string name = toolkit::U(form->Combo1.itemText(neighbour));
        for (int i = 0; i <= LastCharacter; ++i) {
            if (CharacterNames[i] == name) {
                pictures.push_back(PictureFiles[i]);
                break;
            }
        }
        names.push_back(name);
    }
    toolkit::PrefetchPictures(pictures, form->Image1.PictureSize());
    // Their texts too, as the profile will show them (no rows: another
    // choice came first and let them go).
    for (const std::string& name : names) {
        form->Label1.Prepare(name);
        const profile::Profile next = profile::ReadProfile(name);
        for (std::size_t item = 0; next.found && item < profile::ItemCount; ++item)
            if (item != profile::Picture)
                ItemLabel(*form, item).Prepare(next[item].text);
    }
}
}  // namespace

void Main()
{
    Demoform->Show();
    // Waits for the next event instead of polling: the demo runs the same
    // without keeping a core busy.
    while (Demoform->Visible())
        toolkit::WaitEvents();

    LoadCatalogue();
    Form1->Show();
}

void LoadCatalogue()
{
    if (!LoadTagList(DataFile)) {
        toolkit::End(1);
        return;
    }
    const profile::Catalogue catalogue = profile::ReadCatalogue();
    ReleaseTagList();
    int16_t i = 0;
    for (const profile::Listed& listed : catalogue.characters) {
        CharacterNames[i] = listed.name;
        Form1->Combo1.AddItem(CharacterNames[i]);
        PictureFiles[i] = listed.picture.text;
        i = toolkit::CheckedInt16(i + 1);
    }
    if (catalogue.full)
        std::cerr << "velora: " << DataFile << " holds more than " << CatalogueLast + 1
                  << " characters; only the first " << CatalogueLast + 1 << " are listed\n";
    LastCharacter = toolkit::CheckedInt16(i - 1);
}

void ShowCharacter()
{
    Form1Window& form = Form1.Get();
    form.Label1.SetCaption(SelectedName);
    ReleaseTagList();  // rows a choice before kept, its idle not come: never two tables at once
    if (!LoadTagList(DataFile)) {
        toolkit::End(1);
        return;
    }
    const profile::Profile shown = profile::ReadProfile(SelectedName);
    // The rows stay until the neighbours' profiles are read from them, once idle.
    // The last picture goes first: two large ones are never held at once.
    form.Image1.SetPicture({});
    // Decoded at the size the profile draws it; its bytes stay with it for the
    // enlarged window, which shows it whole without reading the file again.
    form.Image1.SetPicture(toolkit::LoadPictureKeepingBytes(shown[profile::Picture].text, form.Image1.PictureSize()));
    for (std::size_t item = 0; item < profile::ItemCount; ++item)
        if (item != profile::Picture)
            ItemLabel(form, item).SetCaption(shown[item].text);
    toolkit::WhenIdle(PrefetchNeighbours);
}

void ShowEnlarged()
{
    Form3->Show(1);
}

void Reset()
{
    Form3.Unload();
    Form2.Unload();
    Form1.Unload();
    Demoform.Unload();
    toolkit::ReleaseNow();
    toolkit::ForgetDecodedPictures();
    ReleaseTagList();
    SelectedName.clear();
    PageStart = 0;
    CharacterNames.fill({});
    PictureFiles.fill({});
    LastCharacter = 0;
}

}  // namespace VELORA1
