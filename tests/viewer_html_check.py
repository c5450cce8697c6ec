#!/usr/bin/env python3
"""Checks a page of tallyback-stats --html with Python's html.parser.

    viewer_html_check.py PAGE [--title TITLE] [--text TEXT]...

The page must be well formed (every element closed in order, void elements
excepted), declare UTF-8 before anything else in its head, carry a viewport
<meta> and a Content-Security-Policy <meta> that forbids scripts and every
load from elsewhere, and hold nothing that runs or loads: no script, style
sheet, image, frame, object or form element, no event-handler attribute, no
attribute naming a URL.  TITLE must be the page's <title>, and each TEXT
(UTF-8) must stand in the page's text as it is, that is, as text and not as
markup.  Exit status 0 when all holds; otherwise the problems are printed
and the status is 1.
"""
import html.parser
import sys

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}
FORBIDDEN = {"script", "iframe", "frame", "object", "embed", "img", "link", "base", "form",
             "input", "button", "audio", "video", "source", "image", "use", "foreignobject",
             "noscript", "template", "applet"}
URL_ATTRIBUTES = {"href", "src", "srcset", "xlink:href", "action", "formaction", "data",
                  "poster", "background", "ping", "manifest", "cite"}


class Checker(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.problems = []
        self.text = []
        self.title = None
        self.in_title = False
        self.head_seen = []  # element names inside <head>, in order
        self.csp = []
        self.viewport = False
        self.charset = False
        self.doctype = None

    def handle_decl(self, decl):
        self.doctype = decl

    def check_attributes(self, tag, attrs):
        names = [name for name, _ in attrs]
        if len(names) != len(set(names)):
            self.problems.append(f"<{tag}> repeats an attribute: {names}")
        for name, value in attrs:
            if name.startswith("on"):
                self.problems.append(f"<{tag}> has an event handler {name}={value!r}")
            if name in URL_ATTRIBUTES:
                self.problems.append(f"<{tag}> names a URL: {name}={value!r}")
            if value and "javascript:" in value.lower():
                self.problems.append(f"<{tag}> holds javascript: in {name}")

    def start(self, tag, attrs):
        self.check_attributes(tag, attrs)
        if tag in FORBIDDEN:
            self.problems.append(f"forbidden element <{tag}>")
        if self.stack and self.stack[-1] == "head":
            self.head_seen.append(tag)
        if tag == "meta":
            a = dict(attrs)
            if a.get("charset", "").lower() == "utf-8":
                self.charset = True
                if self.head_seen != ["meta"]:
                    self.problems.append("the charset is not the first thing in the head")
            if a.get("http-equiv", "").lower() == "content-security-policy":
                self.csp.append(a.get("content", ""))
            if a.get("name") == "viewport" and "width=device-width" in a.get("content", ""):
                self.viewport = True
        if tag == "title" and "svg" not in self.stack:
            self.in_title = True
            self.title = ""

    def handle_starttag(self, tag, attrs):
        self.start(tag, attrs)
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        # <rect/> and the like: only inside SVG does "/>" close an element.
        self.start(tag, attrs)
        if tag not in VOID and "svg" not in self.stack:
            self.problems.append(f"<{tag}/> outside SVG does not close")

    def handle_endtag(self, tag):
        if tag in VOID:
            self.problems.append(f"end tag of the void element {tag}")
            return
        if not self.stack or self.stack[-1] != tag:
            self.problems.append(f"</{tag}> closes {self.stack[-1] if self.stack else 'nothing'}")
            if tag in self.stack:
                while self.stack and self.stack.pop() != tag:
                    pass
            return
        self.stack.pop()
        if tag == "title":
            self.in_title = False

    def handle_data(self, data):
        self.text.append(data)
        if self.in_title:
            self.title += data


def main():
    args = sys.argv[1:]
    path = args.pop(0)
    title = None
    texts = []
    while args:
        option, value = args.pop(0), args.pop(0)
        if option == "--title":
            title = value
        elif option == "--text":
            texts.append(value)
    with open(path, "rb") as f:
        raw = f.read()
    checker = Checker()
    try:
        page = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        print(f"not UTF-8: {e}")
        return 1
    checker.feed(page)
    checker.close()
    problems = checker.problems
    if (checker.doctype or "").lower() != "doctype html":
        problems.append(f"doctype {checker.doctype!r}")
    if checker.stack:
        problems.append(f"left open: {checker.stack}")
    if not checker.charset:
        problems.append("no <meta charset=utf-8>")
    if not checker.viewport:
        problems.append("no viewport <meta>")
    if len(checker.csp) != 1:
        problems.append(f"{len(checker.csp)} Content-Security-Policy <meta>s")
    else:
        rules = {part.split()[0]: part.split()[1:] for part in checker.csp[0].split(";") if part.strip()}
        if rules.get("default-src") != ["'none'"]:
            problems.append(f"default-src is {rules.get('default-src')}")
        if "script-src" in rules or "script-src-elem" in rules:
            problems.append("the policy allows scripts")
    if title is not None and checker.title != title:
        problems.append(f"title {checker.title!r}, not {title!r}")
    text = "".join(checker.text)
    for t in texts:
        if t not in text:
            problems.append(f"text not on the page: {t!r}")
    for p in problems[:30]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
