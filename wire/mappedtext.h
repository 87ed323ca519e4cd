#pragma once

#include <QtGlobal>

// UTF-16 units in pages mapped apart from the heap, for the texts of a large
// table. It grows by moving its pages to a larger mapping, so nothing is
// copied and the old and new room are never resident together; room never
// written takes no memory, and the pages go back to the system when it is
// destroyed instead of staying in the heap as freed blocks.
class MappedText
{
public:
    MappedText() = default;
    ~MappedText();
    MappedText(const MappedText &) = delete;
    MappedText &operator=(const MappedText &) = delete;

    char16_t *units() { return m_units; }
    const char16_t *units() const { return m_units; }
    // Units that fit without growing.
    qsizetype room() const { return m_bytes / qsizetype(sizeof(char16_t)); }
    // Room for at least `units`, keeping what is held. Throws std::bad_alloc.
    void reserve(qsizetype units);
    // Gives back the pages beyond the first `units`.
    void shrink(qsizetype units);

private:
    void remap(qsizetype bytes);

    char16_t *m_units = nullptr;
    qsizetype m_bytes = 0;
};
