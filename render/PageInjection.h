// Puts a favicon set's lines into a page's <head>, in place of the favicon
// lines already there, and keeps every other byte of the page.
//
// Favicon lines are the <link> elements whose rel holds icon (so "shortcut
// icon" too), apple-touch-icon, apple-touch-icon-precomposed, manifest or
// mask-icon, and the <meta> elements named msapplication-*, theme-color or
// apple-mobile-web-app-title: those an earlier set wrote and those other
// generators leave. Only elements of the head itself count. Inside a comment,
// <template>, <script>, <style>, <noscript> or <title> a <link> is text or
// inert markup, not a favicon line, and stays; an <svg> (or any element that
// has no place in a head) ends the head as HTML parsers end it, so nothing
// after it is looked at.
//
// The lines go where the first favicon line was, else before </head> (or
// before what ends the head when its end tag is left out), with the
// indentation of the line they replace, else that of the head's last element
// on a line of its own, and with the page's line end (the first one in the
// page: CRLF stays CRLF). A favicon line alone on its line goes with its
// line; one that shares it with other markup goes alone. Putting the same
// lines into the result again gives the same bytes.
//
// The head is found by a tokenizer of our own that follows HTML's tokenizing
// rules for what a head may hold (comments, doctype, raw text of script,
// style, title, noscript, nested templates, quoted attributes) rather than by
// a full HTML parser: what matters is the byte positions of the tags, the
// scan stops at the end of the head, takes time linear in the page's size
// and no memory beyond the output, and knows no nesting depth.
#pragma once

#include "base/Exceptions.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace bqw {

// A page that cannot take the lines: not HTML, without a head, ending inside
// a comment or a tag, too large. The message names the page.
class EPageError : public Exception {
public:
    using Exception::Exception;
};

// Pages past this are refused before they are read whole: a real page is some
// kilobytes, a very large one some megabytes.
inline constexpr std::size_t kMaxPageBytes = std::size_t(256) << 20;

// The page with lines in its head. lines: one element a line, each ending in
// "\n" (the favicon set's head lines); pageName: the page as the message
// shows it. Throws EPageError.
std::string InjectHeadLines(std::string_view page, std::string_view lines, std::string_view pageName);

} // namespace bqw
