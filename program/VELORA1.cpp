#include "program/VELORA1.h"

#include "program/Demoform.h"
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/Form3.h"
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

// The pictures of the names before and after the one on show, in the name
// list's order: the next Up or Down key finds its picture decoded.
void PrefetchNeighbours()
{
    Form1Window* form = Form1.IfLoaded();
    if (!form)
        return;
    const QString shown = toolkit::Q(SelectedName);
    int at = form->Combo1.currentIndex();
    if (form->Combo1.itemText(at) != shown)
        at = form->Combo1.findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0)
        return;
    std::vector<std::string> pictures;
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
    }
    toolkit::PrefetchPictures(pictures, form->Image1.PictureSize());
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
    int16_t i = 0;
    while (!AtEnd) {
        std::optional<std::string> name = GetAttributeValue("キャラクタ", "名前");
        if (!name && AtEnd)
            break;  // no further character: no empty entry for what is not there
        if (i > CatalogueLast) {
            std::cerr << "velora: " << DataFile << " holds more than " << CatalogueLast + 1
                      << " characters; only the first " << CatalogueLast + 1 << " are listed\n";
            break;
        }
        CharacterNames[i] = name.value_or("");
        Form1->Combo1.AddItem(CharacterNames[i]);
        PictureFiles[i] = GetAttributeValue("データ", "ファイル").value_or("");
        SkipToNextParent();
        i = toolkit::CheckedInt16(i + 1);
    }
    ReleaseTagList();
    LastCharacter = toolkit::CheckedInt16(i - 1);
}

void ShowCharacter()
{
    Form1Window& form = Form1.Get();
    form.Label1.SetCaption(SelectedName);
    if (!LoadTagList(DataFile)) {
        toolkit::End(1);
        return;
    }
    bool found = false;
    for (;;) {
        const int16_t from = TagCursor;
        // No value reads as the empty string, as the catalogue listed it.
        if (GetAttributeValue("キャラクタ", "名前").value_or("") == SelectedName) {
            found = true;
            break;
        }
        if (AtEnd)
            break;
        // A row of a character's items read as a name (a commented-out
        // character, a value holding both words) leaves the next query stopped
        // at the following character's start tag: the search goes on from there.
        if (TagCursor == from) {
            if (CurrentLevel <= 1)
                break;  // no lower level to stop at: nothing further to find
            SkipToNextParent();
        }
    }
    std::string picture, game, year, description;
    if (found) {
        picture = GetAttributeValue("データ", "ファイル").value_or("");
        game = GetAttributeValue("データ", "ゲーム").value_or("");
        year = GetAttributeValue("データ", "登場年").value_or("");
        description = GetElementText("説明");
    }
    // The last picture goes first: two large ones are never held at once.
    form.Image1.SetPicture({});
    // Decoded at the size the profile draws it; its bytes stay with it for the
    // enlarged window, which shows it whole without reading the file again.
    form.Image1.SetPicture(toolkit::LoadPictureKeepingBytes(picture, form.Image1.PictureSize()));
    form.Label2.SetCaption(game);
    form.Label3.SetCaption(year);
    form.Label4.SetCaption(description);
    ReleaseTagList();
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
