// The page's inline style sheet and script: the page loads nothing else.
#pragma once

// The style sheet, the text of the page's <style> element.
extern const char* const PAGE_STYLE;
// The script, the text of the page's last <script> element. It reads the
// messages from the JSON of the element with id "map-data" and draws each
// message's rows of bytes, its info box and its list of fields when it
// comes near the window; the hooks it gives are those the browser tests
// drive (classes b, hl, target, diff, field; ids info-M and mM-fF).
extern const char* const PAGE_SCRIPT;
