#pragma once
// Property lists in the old ASCII form, with the events each must give, or
// none for a malformed one. Shared by the tests and the fuzz seeds.

#include <optional>
#include <string_view>

namespace als_core_test {

struct OpenStepCase {
  std::string_view name;
  std::string_view document;
  // The events, written by `event_dump`; none when the list is malformed.
  std::optional<std::string_view> events;
};

inline constexpr OpenStepCase kOpenStepCases[] = {
    {"info",
     "{\n  CFBundleName = \"My Synth\";\n  CFBundleIdentifier = com.maker.synth;\n  CFBundleVersion = 1.2.3;\n}\n",
     "{ k:CFBundleName s:My Synth k:CFBundleIdentifier s:com.maker.synth k:CFBundleVersion s:1.2.3 }"},
    {"escapes", R"("a\"b\\c\n\t\101\351\U00e9-\UD83D\UDE00-\UD83D-\q")", "s:a\"b\\c\n\tAéé-😀-\xEF\xBF\xBD-q"},
    {"single_quotes", "'say \"hi\"'", "s:say \"hi\""},
    {"comments", "// made by hand\n{ /* inline */ a = b; // after\n c = /**/ \"d\"; }\n/* the end */",
     "{ k:a s:b k:c s:d }"},
    {"arrays", "( a, \"b c\", (), {}, <0fbd 77 1F>, )", "( s:a s:b c ( ) { } d:D713Hw== )"},
    {"nested", "{ Tags = (Fx, (EQ, {Deep = 1;})); Empty = {}; }",
     "{ k:Tags ( s:Fx ( s:EQ { k:Deep s:1 } ) ) k:Empty { } }"},
    {"bom_and_top_string", "\xEF\xBB\xBF \"just text\" ", "s:just text"},
    {"bare_characters", "{ path = /Library/Audio/Plug-Ins_1$+:.x; }", "{ k:path s:/Library/Audio/Plug-Ins_1$+:.x }"},
    {"no_semicolon", "{ a = b }", std::nullopt},
    {"no_equals", "{ a b; }", std::nullopt},
    {"no_comma", "( a b )", std::nullopt},
    {"unterminated_array", "( a, ", std::nullopt},
    {"unterminated_dict", "{ a = b;", std::nullopt},
    {"unterminated_string", "\"abc", std::nullopt},
    {"unterminated_comment", "{ a = b; } /* never", std::nullopt},
    {"odd_hex", "<0fb>", std::nullopt},
    {"not_hex", "<0g>", std::nullopt},
    {"unterminated_data", "<0f", std::nullopt},
    {"text_after_top", "{ a = b; } junk", std::nullopt},
    {"empty", "  // nothing\n", std::nullopt},
    {"empty_key", "{ = b; }", std::nullopt},
    {"collection_as_key", "{ (a) = b; }", std::nullopt},
    {"short_u_escape", "\"\\U12\"", std::nullopt},
    {"stray_close", ")", std::nullopt},
};

}  // namespace als_core_test
