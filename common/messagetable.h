#pragma once
// Console and error texts in two languages. Each program keeps its texts in one
// table of its own: a struct of std::string_view members, one constant of it
// with the designed texts (the default, byte for byte) and one in English,
// which ARENA_LANG=en selects. A text may hold "{}" gaps that fillIn fills, so
// that a language can name what another leaves out (the English "cannot
// connect" names the host and the port; the designed line does not).
//
//   struct ToolMessages { std::string_view cannotOpen; };
//   constexpr ToolMessages toolDesigned{"Nelze otevrit"};
//   constexpr ToolMessages toolEnglish{"cannot open {}"};
//   const ToolMessages& toolMessages() { return arena::chooseMessages(toolDesigned, toolEnglish); }

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace arena {

enum class MessageLanguage { designed, english };

// The language the environment asks for, read once per process: English when
// ARENA_LANG is "en" (or starts with "en_", "en-", "en."), otherwise the
// designed texts.
inline MessageLanguage messageLanguage() {
    static const MessageLanguage language = [] {
        const char* value = std::getenv("ARENA_LANG");
        if (!value || std::strncmp(value, "en", 2) != 0) return MessageLanguage::designed;
        char next = value[2];
        return next == '\0' || next == '_' || next == '-' || next == '.'
                   ? MessageLanguage::english
                   : MessageLanguage::designed;
    }();
    return language;
}

inline bool englishMessages() {
    return messageLanguage() == MessageLanguage::english;
}

// The table of the language the environment asks for.
template <class Table> const Table& chooseMessages(const Table& designed, const Table& english) {
    return englishMessages() ? english : designed;
}

// The text with each "{}" replaced by the next value, in order; gaps beyond
// the values stay empty, values beyond the gaps are left out.
inline std::string fillIn(std::string_view text, std::initializer_list<std::string_view> values) {
    std::string out;
    const std::string_view* next = values.begin();
    for (size_t at = 0;;) {
        size_t gap = text.find("{}", at);
        if (gap == std::string_view::npos) {
            out.append(text.substr(at));
            return out;
        }
        out.append(text.substr(at, gap - at));
        if (next != values.end()) out.append(*next++);
        at = gap + 2;
    }
}

} // namespace arena
