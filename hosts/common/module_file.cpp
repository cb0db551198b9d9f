/*
 * Extracts a module's property list and its exported names without calling into the module, with
 * one implementation for Windows and one for ELF. The Windows side lets the system loader map the
 * file and copies what it needs before releasing it. The ELF side reads the whole file into memory
 * and goes through its section table with ElfFile, whose Open must succeed before its other
 * methods are used. Both sides return copies, so nothing handed out depends on the file staying
 * open or mapped.
 */
#include "hosts/common/module_file.h"

#include <string.h>

#if defined(_WIN32)

#include <windows.h>

bool ReadModulePropertyList(const std::string& path, std::vector<unsigned char>* bytes,
                            std::string* error)
{
    // Mapping as a data file gives access to the resources without running the module's code or
    // loading the libraries it depends on.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    bool found = false;
    HRSRC resource = FindResourceExA(module, "PIPL", MAKEINTRESOURCEA(17000),
                                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (resource != nullptr) {
        HGLOBAL loaded = LoadResource(module, resource);
        const DWORD size = SizeofResource(module, resource);
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (data != nullptr) {
            const auto* first = static_cast<const unsigned char*>(data);
            // The resource memory belongs to the mapping, so the bytes are copied out before
            // FreeLibrary ends it.
            bytes->assign(first, first + size);
            found = true;
        }
    }
    if (!found)
        *error = path + " has no property list resource";
    FreeLibrary(module);
    return found;
}

bool ReadModuleExports(const std::string& path, std::vector<std::string>* names,
                       std::string* error)
{
    // Unlike the data-file mapping, this one lays the sections out at their virtual addresses, so
    // the relative addresses in the headers can simply be added to the base. DllMain is not called
    // and dependencies are not loaded.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (module == nullptr) {
        *error = "cannot load " + path;
        return false;
    }
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    names->clear();
    // A zero address means there is no export directory; the result is then an empty list and
    // still a success.
    if (directory.VirtualAddress != 0) {
        const auto* exports =
            reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
        const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i)
            names->push_back(reinterpret_cast<const char*>(base + nameRvas[i]));
        // Exports by ordinal only would not show as names; count them too.
        for (DWORD i = exports->NumberOfNames; i < exports->NumberOfFunctions; ++i)
            names->push_back("#ordinal");
    }
    FreeLibrary(module);
    return true;
}

#else

#include <elf.h>

#include <fstream>
#include <iterator>

namespace {

bool ReadFile(const std::string& path, std::vector<unsigned char>* contents, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    contents->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// A 64-bit little-endian ELF file's section headers, bounds-checked.
class ElfFile {
public:
    bool Open(const std::string& path, std::string* error)
    {
        if (!ReadFile(path, &bytes_, error))
            return false;
        // The size is tested first, so the identification bytes are known to exist when they are
        // looked at. Byte order matters because the structures are copied as they stand, with no
        // swapping.
        if (bytes_.size() < sizeof(Elf64_Ehdr) || memcmp(bytes_.data(), ELFMAG, SELFMAG) != 0 ||
            bytes_[EI_CLASS] != ELFCLASS64 || bytes_[EI_DATA] != ELFDATA2LSB) {
            *error = path + " is not a 64-bit ELF file";
            return false;
        }
        memcpy(&header_, bytes_.data(), sizeof header_);
        // Section() steps by sizeof(Elf64_Shdr), so the file's entry size has to match, and the
        // whole table must lie in the file. The last test also refuses a table of zero entries,
        // since no index is below zero.
        if (header_.e_shentsize != sizeof(Elf64_Shdr) ||
            !Inside(header_.e_shoff, uint64_t(header_.e_shnum) * sizeof(Elf64_Shdr)) ||
            header_.e_shstrndx >= header_.e_shnum) {
            *error = path + " has no readable section table";
            return false;
        }
        return true;
    }

    int SectionCount() const { return header_.e_shnum; }

    // The index must be below SectionCount(); Open has checked that range against the file.
    // Copying instead of casting allows a table at an unaligned offset.
    Elf64_Shdr Section(int index) const
    {
        Elf64_Shdr section;
        memcpy(&section, bytes_.data() + header_.e_shoff + uint64_t(index) * sizeof section,
               sizeof section);
        return section;
    }

    // Reading stops at a zero byte, the table's end or the file's end, whichever comes first, so a
    // string without a terminator cannot lead outside the buffer.
    std::string String(const Elf64_Shdr& table, uint64_t offset) const
    {
        std::string text;
        for (uint64_t at = table.sh_offset + offset;
             at < table.sh_offset + table.sh_size && at < bytes_.size() && bytes_[at] != 0; ++at)
            text += char(bytes_[at]);
        return text;
    }

    std::string SectionName(const Elf64_Shdr& section) const
    {
        return String(Section(header_.e_shstrndx), section.sh_name);
    }

    // A SHT_NOBITS section has a size but occupies no bytes in the file, so there is nothing to
    // copy. On false, `out` is left unchanged.
    bool Contents(const Elf64_Shdr& section, std::vector<unsigned char>* out) const
    {
        if (section.sh_type == SHT_NOBITS || !Inside(section.sh_offset, section.sh_size))
            return false;
        out->assign(bytes_.begin() + long(section.sh_offset),
                    bytes_.begin() + long(section.sh_offset + section.sh_size));
        return true;
    }

private:
    bool Inside(uint64_t offset, uint64_t size) const
    {
        // Written as a subtraction because offset + size could wrap around in 64 bits and look
        // small; the first test keeps the subtraction from wrapping.
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }

    std::vector<unsigned char> bytes_;
    Elf64_Ehdr header_{};
};

} // namespace

bool ReadModulePropertyList(const std::string& path, std::vector<unsigned char>* bytes,
                            std::string* error)
{
    ElfFile file;
    if (!file.Open(path, error))
        return false;
    for (int i = 0; i < file.SectionCount(); ++i) {
        const Elf64_Shdr section = file.Section(i);
        // The first section of this name decides the outcome. If its contents cannot be copied,
        // the comma expression sets the reason and yields false.
        if (file.SectionName(section) == ".pipl")
            return file.Contents(section, bytes) || (*error = path + ": unreadable .pipl", false);
    }
    *error = path + " has no property list (.pipl section)";
    return false;
}

bool ReadModuleExports(const std::string& path, std::vector<std::string>* names,
                       std::string* error)
{
    ElfFile file;
    if (!file.Open(path, error))
        return false;
    names->clear();
    for (int i = 0; i < file.SectionCount(); ++i) {
        const Elf64_Shdr section = file.Section(i);
        // A dynamic symbol table's sh_link is the index of the section holding its names. It comes
        // from the file, so it is checked before Section() uses it.
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= unsigned(file.SectionCount()))
            continue;
        const Elf64_Shdr strings = file.Section(int(section.sh_link));
        std::vector<unsigned char> table;
        if (!file.Contents(section, &table))
            continue;
        // Only whole entries are read; leftover bytes at the end are ignored.
        for (size_t at = 0; at + sizeof(Elf64_Sym) <= table.size(); at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            memcpy(&symbol, table.data() + at, sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            const int type = ELF64_ST_TYPE(symbol.st_info);
            // Undefined symbols are imports, and local ones are not visible to other modules. Of
            // the rest only functions and data objects count, so thread-local symbols, for
            // instance, are left out.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
                (type != STT_FUNC && type != STT_OBJECT))
                continue;
            names->push_back(file.String(strings, symbol.st_name));
        }
    }
    // A file without a dynamic symbol table also ends here, with success and no names.
    return true;
}

#endif
