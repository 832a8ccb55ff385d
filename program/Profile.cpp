#include "program/Profile.h"

#include "reader/MVXMLParser.h"

#include <optional>
#include <utility>

namespace profile {

using namespace MVXMLParser;

namespace {

const std::string Character(CharacterElement);
const std::string Name(NameAttribute);

// The walk as a fresh load leaves it, so a checker can walk one table many times.
void FromTheStart()
{
    RewindTagList();
    AtEnd = false;
    CurrentLevel = 0;
}

// The row a query took: the one before the cursor, if the cursor moved.
int16_t Taken(int16_t from)
{
    return TagCursor != from ? static_cast<int16_t>(TagCursor - 1) : int16_t{-1};
}

Value Query(const Item& item)
{
    const int16_t from = TagCursor;
    Value value;
    value.text = item.attribute.empty()
                     ? GetElementText(std::string(item.element))
                     : GetAttributeValue(std::string(item.element), std::string(item.attribute)).value_or("");
    value.row = Taken(from);
    return value;
}

}  // namespace

Reason Profile::Why(std::size_t item) const
{
    if (!found)
        return Reason::NoCharacter;
    if (items[item].row < 0)
        return Reason::Missing;
    return items[item].text.empty() ? Reason::Blank : Reason::Shown;
}

Profile ReadProfile(const std::string& name)
{
    FromTheStart();
    Profile profile;
    profile.name = name;
    for (;;) {
        const int16_t from = TagCursor;
        // No value reads as the empty string, as the catalogue listed it.
        if (GetAttributeValue(Character, Name).value_or("") == name) {
            profile.found = true;
            profile.nameRow = Taken(from);
            break;
        }
        if (AtEnd)
            return profile;
        // A row of a character's items read as a name (a commented-out character, a
        // value holding both words) leaves the next query stopped at the following
        // character's start tag: the search goes on from there.
        if (TagCursor == from) {
            if (CurrentLevel <= 1)
                return profile;  // no lower level to stop at: nothing further to find
            SkipToNextParent();
        }
    }
    for (std::size_t i = 0; i < ItemCount; ++i)
        profile.items[i] = Query(Items[i]);
    return profile;
}

Catalogue ReadCatalogue()
{
    FromTheStart();
    Catalogue catalogue;
    while (!AtEnd) {
        const int16_t from = TagCursor;
        const std::optional<std::string> name = GetAttributeValue(Character, Name);
        if (!name && AtEnd)
            break;  // no further character: no empty entry for what is not there
        if (catalogue.characters.size() > static_cast<std::size_t>(CatalogueLast)) {
            catalogue.full = true;
            catalogue.firstUnlisted = Taken(from);
            break;
        }
        Listed listed{name.value_or(""), Taken(from), {}};
        listed.picture = Query(Items[Picture]);
        catalogue.characters.push_back(std::move(listed));
        SkipToNextParent();
    }
    return catalogue;
}

}  // namespace profile
