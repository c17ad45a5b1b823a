// Placeholder translation unit until the sibling tables arrive.
namespace ZelkSiblings {
int journalPlaceholder = 0;
}
