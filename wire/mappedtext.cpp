#include "mappedtext.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Mappings this large ask for huge pages: a page touched for the first time
// costs a fault each (about 11 µs on a virtual machine), one for 2 MiB then.
// Below it, the rounding up to 2 MiB would weigh on a small list's memory.
constexpr qsizetype kHugeBytes = 4 * 1024 * 1024;

qsizetype wholePages(qsizetype bytes)
{
    static const qsizetype page = sysconf(_SC_PAGESIZE);
    return (bytes + page - 1) / page * page;
}

} // namespace

MappedText::~MappedText()
{
    if (m_units)
        munmap(m_units, m_bytes);
}

void MappedText::reserve(qsizetype units)
{
    const qsizetype bytes = wholePages(units * qsizetype(sizeof(char16_t)));
    if (bytes > m_bytes)
        remap(bytes);
}

void MappedText::shrink(qsizetype units)
{
    const qsizetype bytes = wholePages(units * qsizetype(sizeof(char16_t)));
    if (bytes < m_bytes)
        remap(bytes);
}

void MappedText::remap(qsizetype bytes)
{
    if (bytes == 0) {
        munmap(m_units, m_bytes);
        m_units = nullptr;
        m_bytes = 0;
        return;
    }
    void *pages =
        m_units ? mremap(m_units, m_bytes, bytes, MREMAP_MAYMOVE)
                : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    m_units = static_cast<char16_t *>(pages);
    m_bytes = bytes;
    if (bytes >= kHugeBytes)
        madvise(pages, bytes, MADV_HUGEPAGE);
}
