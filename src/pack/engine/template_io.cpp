// The template file: XML, root ReportProject, lengths in inches. See
// docs/template-format.md.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>

#include "base/atomic_file.h"
#include "base/text.h"
#include "pack/engine/errors.h"
#include "pack/engine/project.h"
#include "xml/bounds.h"
#include "xml/document.h"

namespace qrp::pack {

namespace {

// Keeps the line of the first error libxml2 reports while it lives (the
// handler is per thread in libxml2); the previous handler comes back after.
class FirstXmlError {
  public:
    // Handler and context are saved as a pair, since libxml2 calls a handler with the context it
    // was installed with; the destructor puts both back.
    FirstXmlError() : saved_(xmlStructuredError), savedContext_(xmlStructuredErrorContext) {
        // libxml2 keeps this object's address as the context, so the object must stay alive and in
        // place during the parse; hence the deleted copies below.
        xmlSetStructuredErrorFunc(this, &Take);
    }
    ~FirstXmlError() { xmlSetStructuredErrorFunc(savedContext_, saved_); }
    FirstXmlError(const FirstXmlError &) = delete;
    FirstXmlError &operator=(const FirstXmlError &) = delete;
    int line = 0;

  private:
    static void Take(void *self, xmlError *error) {
        auto *first = static_cast<FirstXmlError *>(self);
        if (first->line == 0 && error && error->level >= XML_ERR_ERROR)
            first->line = error->line;
    }
    xmlStructuredErrorFunc saved_;
    void *savedContext_;
};

using DocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Copies the value and frees libxml2's buffer. A missing attribute and an empty one both come back
// as an empty string; a caller for whom the two differ passes present.
std::string Attr(xmlNode *n, const char *name, bool *present = nullptr) {
    xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
    if (present)
        *present = v != nullptr;
    if (!v)
        return {};
    std::string s(reinterpret_cast<const char *>(v));
    xmlFree(v);
    return s;
}

// The fallback stands in for a missing attribute; one that is present but empty throws like other
// text that is no number.
double Num(xmlNode *n, const char *name, double fallback) {
    bool present = false;
    std::string s = Attr(n, name, &present);
    if (!present)
        return fallback;
    double v = 0;
    // from_chars ignores the locale, so the decimal sign is a dot on every machine. It stops at
    // the first character it cannot use, hence the check of ptr: "8.5in" yields 8.5 but leaves
    // "in" over and is refused.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        throw EngineError(std::string("属性 ") + name + " 不是数值：" + s);
    }
    return v;
}

// A whole-number attribute stored in T: a value T cannot hold (huge, negative
// for a colour, nan) is as invalid as a text that is no number.
template <class T>
T IntNum(xmlNode *n, const char *name, T fallback) {
    double v = Num(n, name, static_cast<double>(fallback));
    // Tested before the cast, because converting an out-of-range double to an integer is
    // undefined. The condition is negated so that nan, which fails both comparisons, is refused
    // too. The upper bound is the maximum plus one, exclusive: for uint8_t 255 passes and 256
    // throws.
    if (!(v >= static_cast<double>(std::numeric_limits<T>::min()) &&
          v < static_cast<double>(std::numeric_limits<T>::max()) + 1.0)) {
        throw EngineError(std::string("属性 ") + name + " 超出范围：" + Attr(n, name));
    }
    return static_cast<T>(v);
}

std::string NumText(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

const char *Name(xmlNode *n) {
    return reinterpret_cast<const char *>(n->name);
}

// Names of enumeration values as the file writes them.
template <size_t N>
int EnumValue(const std::string &text, const char *const (&names)[N], const char *what) {
    // The index found is the enumeration's value. The match is exact, letter case included, and a
    // null entry marks a value that has no name in the file.
    for (size_t i = 0; i < N; ++i) {
        if (names[i] && text == names[i])
            return static_cast<int>(i);
    }
    throw EngineError(std::string(what) + " 的值无效：" + text);
}
// The order in these tables must follow the enumerations: loading casts an index to the
// enumeration and saving indexes the table by the value, so "pjLeft" stands for 1 in both
// directions. Moving an entry changes what existing template files mean.
const char *const kJustify[] = {"pjCenter", "pjLeft", "pjRight"};
const char *const kCalc[] = {"ctCount", "ctSum", "ctMin", "ctMax", "ctAverage"};
const char *const kLoc[] = {"plBodyHeader", "plGroupHeader", "plRowHeader",   "plMaster",
                            "plDetail",     "plRowFooter",   "plGroupFooter", "plBodyFooter"};
const char *const kOcc[] = {"poFirst", "poNewPage", "poNewColumn"};

// Reads a comma-separated list into bits, bit i standing for names[i]: "poFirst, poNewColumn"
// gives 1 | 4 = 5. Blank items are skipped, so an empty text gives 0; a repeated name sets the
// same bit again, and an unknown one throws from EnumValue.
template <size_t N>
uint32_t SetValue(const std::string &text, const char *const (&names)[N], const char *what) {
    uint32_t bits = 0;
    size_t start = 0;
    // The last item has no comma after it: end becomes the text's size and start one more than
    // that, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = Trim(std::string_view(text).substr(start, end - start));
        if (!item.empty())
            bits |= 1u << EnumValue(item, names, what);
        start = end + 1;
    }
    return bits;
}
// The reverse of SetValue: 5 over kOcc gives "poFirst,poNewColumn". Names come out in table order,
// whatever order the file had, and 0 gives an empty text.
template <size_t N>
std::string SetText(uint32_t bits, const char *const (&names)[N]) {
    std::string out;
    for (size_t i = 0; i < N; ++i) {
        if (!(bits & (1u << i)))
            continue;
        if (!out.empty())
            out.push_back(',');
        out.append(names[i]);
    }
    return out;
}

struct PendingRefs {
    std::vector<std::function<void()>> resolve;
};

// Builds the project in one walk over the tree and puts off references by name until the walk is
// done. Invalid content throws EngineError midway and leaves the project half built;
// LoadFromString then closes it.
class Loader {
  public:
    explicit Loader(TRvProject &p) : p_(p) {}

    void Load(xmlNode *root) {
        for (xmlNode *n = root->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE)
                continue;
            std::string name = Name(n);
            if (name == "Param") {
                xmlChar *text = xmlNodeGetContent(n);
                // xmlNodeGetContent hands over a copy that must be freed here; a null result is
                // stored as an empty value.
                p_.SetParam(Attr(n, "Name"), text ? reinterpret_cast<const char *>(text) : "");
                xmlFree(text);
            } else if (name == "DataView") {
                LoadView(n);
            } else if (name == "Report") {
                LoadReport(n);
            } else {
                throw EngineError("未知的元素：" + name);
            }
        }
        // The whole tree has been walked by now, so a control may name a data view or band that
        // stands later in the file than itself.
        for (auto &r : refs_)
            r();
    }

  private:
    // The element name picks the field class, in the form SaveToString writes it: the class name
    // without "TRave". An unknown one throws, since skipping it would lose the field at the next
    // save.
    void LoadView(xmlNode *n) {
        TRaveDataView *v = p_.AddDataView(Attr(n, "Name"));
        v->ConnectionName = Attr(n, "ConnectionName");
        for (xmlNode *f = n->children; f; f = f->next) {
            if (f->type != XML_ELEMENT_NODE)
                continue;
            std::string kind = Name(f);
            TRaveDataField *field = nullptr;
            std::string fname = Attr(f, "Name");
            if (kind == "StringField")
                field = v->CreateField<TRaveStringField>(fname);
            else if (kind == "DateTimeField")
                field = v->CreateField<TRaveDateTimeField>(fname);
            else if (kind == "IntegerField")
                field = v->CreateField<TRaveIntegerField>(fname);
            else if (kind == "FloatField")
                field = v->CreateField<TRaveFloatField>(fname);
            else if (kind == "BCDField")
                field = v->CreateField<TRaveBCDField>(fname);
            else
                throw EngineError("未知的字段类型：" + kind);
            field->FieldName = Attr(f, "FieldName");
            field->FullName = Attr(f, "FullName");
            field->DisplayFormat = Attr(f, "DisplayFormat");
        }
    }

    void LoadReport(xmlNode *n) {
        TRaveReport *r = p_.AddReport();
        // A missing or empty Name leaves the report with the name AddReport gave it.
        std::string name = Attr(n, "Name");
        if (!name.empty())
            ComponentAccess::Rename(*r, name);
        r->FullName = Attr(n, "FullName");
        bool first = true;
        for (xmlNode *pg = n->children; pg; pg = pg->next) {
            if (pg->type != XML_ELEMENT_NODE)
                continue;
            if (std::string(Name(pg)) != "Page")
                throw EngineError("报表中只能有页：" + std::string(Name(pg)));
            // A new report already holds a page, so the first Page element fills that one and the
            // later ones add theirs: three elements make two calls of AddPage. Adding for the
            // first as well would leave an unused page in front.
            TRavePage *page = first ? r->FirstPage() : r->AddPage(Attr(pg, "Name"));
            if (first && !Attr(pg, "Name").empty()) {
                // The first page came with the report under a generated name.
                r->RenamePage(*page, Attr(pg, "Name"));
            }
            first = false;
            page->PageWidth = Num(pg, "PageWidth", 8.5);
            page->PageHeight = Num(pg, "PageHeight", 11);
            LoadControls(*page, page, pg);
        }
    }

    // Gives the first view whose name matches, letter case of A to Z ignored, or null; the caller
    // decides what a missing view means.
    TRaveDataView *View(const std::string &name) {
        for (const auto &v : p_.DataViews()) {
            if (EqualsIgnoringAsciiCase(v->Name(), name))
                return v.get();
        }
        return nullptr;
    }
    // An empty name leaves the reference as it is. A name that matches no view is no error: the
    // reference records it as unresolved and the load goes on.
    void RefView(Ref<TRaveDataView> &ref, const std::string &name) {
        if (name.empty())
            return;
        // The name is captured by value because the caller's string is a temporary. The reference
        // is captured by address, so the component holding it must neither move nor be destroyed
        // before Load runs the list.
        refs_.push_back([this, &ref, name] {
            if (TRaveDataView *v = View(name))
                ref = v;
            else
                ref.SetUnresolved(name);
        });
    }
    void RefBand(TRavePage &page, Ref<TRaveDataBand> &ref, const std::string &name) {
        if (name.empty())
            return;
        refs_.push_back([&page, &ref, name, this] {
            // The kind is checked before the cast because the name may belong to some other
            // component, such as a text; such a match is handled like a name that was not found.
            TRaveComponent *c = p_.FindComponent(name, &page);
            if (c && c->Kind() == ComponentKind::DataBand)
                ref = static_cast<TRaveDataBand *>(c);
            else
                ref.SetUnresolved(name);
        });
    }

    // A missing FontJustify or FontName keeps what the new component came with, while a missing
    // size, style or colour is set to the fixed value given here.
    static void ReadText(TRaveText &t, xmlNode *n) {
        t.Text = Attr(n, "Text");
        bool has = false;
        std::string j = Attr(n, "FontJustify", &has);
        if (has)
            t.FontJustify = static_cast<TPrintJustify>(EnumValue(j, kJustify, "FontJustify"));
        t.Truncate = Attr(n, "Truncate") == "1";
        std::string face = Attr(n, "FontName", &has);
        if (has)
            t.Font.Name = face;
        t.Font.Size = IntNum<int>(n, "FontSize", 10);
        t.Font.Style = IntNum<uint8_t>(n, "FontStyle", 0);
        t.Font.Color = IntNum<uint32_t>(n, "FontColor", 0);
    }

    // Recursive: a nested element becomes a child of the control made for the element around it.
    // The page stays the same at every depth, since controls are created through it and band
    // references are looked up with it.
    void LoadControls(TRavePage &page, TRaveComponent *parent, xmlNode *n) {
        for (xmlNode *c = n->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            ComponentKind kind;
            std::string cls = std::string("TRave") + Name(c);
            // kind has no value until KindFromClassName succeeds, so that test must come first.
            // The last test relies on ComponentKind listing the field kinds from StringField to
            // its end; a new control kind has to be placed before them.
            if (!KindFromClassName(cls, kind) || kind == ComponentKind::Report ||
                kind == ComponentKind::Page || kind == ComponentKind::DataView ||
                kind >= ComponentKind::StringField) {
                throw EngineError("未知的组件类型：" + std::string(Name(c)));
            }
            TRaveControl *ctl = Create(page, parent, kind, Attr(c, "Name"));
            ctl->Left = Num(c, "Left", 0);
            ctl->Top = Num(c, "Top", 0);
            ctl->Width = Num(c, "Width", 0);
            ctl->Height = Num(c, "Height", 0);
            ctl->Anchor = IntNum<uint8_t>(c, "Anchor", 0);
            Read(page, *ctl, c);
            LoadControls(page, ctl, c);
        }
    }

    // Bitmap is served by the default case. A new control kind that LoadControls lets through
    // needs a case of its own, or it would be created as a bitmap.
    static TRaveControl *Create(TRavePage &page, TRaveComponent *parent, ComponentKind k,
                                std::string name) {
        switch (k) {
            case ComponentKind::Region:
                return page.Create<TRaveRegion>(parent, name);
            case ComponentKind::Band:
                return page.Create<TRaveBand>(parent, name);
            case ComponentKind::DataBand:
                return page.Create<TRaveDataBand>(parent, name);
            case ComponentKind::Text:
                return page.Create<TRaveText>(parent, name);
            case ComponentKind::DataText:
                return page.Create<TRaveDataText>(parent, name);
            case ComponentKind::CalcText:
                return page.Create<TRaveCalcText>(parent, name);
            case ComponentKind::Memo:
                return page.Create<TRaveMemo>(parent, name);
            case ComponentKind::DataMemo:
                return page.Create<TRaveDataMemo>(parent, name);
            case ComponentKind::HLine:
                return page.Create<TRaveHLine>(parent, name);
            case ComponentKind::VLine:
                return page.Create<TRaveVLine>(parent, name);
            case ComponentKind::Rectangle:
                return page.Create<TRaveRectangle>(parent, name);
            default:
                return page.Create<TRaveBitmap>(parent, name);
        }
    }

    void Read(TRavePage &page, TRaveControl &c, xmlNode *n) {
        switch (c.Kind()) {
            case ComponentKind::DataBand:
                // A data band is a band with a data view, so this case reads the view and goes on
                // into the band's attributes.
                RefView(static_cast<TRaveDataBand &>(c).DataView, Attr(n, "DataView"));
                [[fallthrough]];
            case ComponentKind::Band: {
                auto &b = static_cast<TRaveBand &>(c);
                bool has = false;
                // A missing PrintLoc keeps the set the band was created with, while one that is
                // present but empty clears it. PrintOcc below follows the same rule.
                std::string loc = Attr(n, "PrintLoc", &has);
                if (has)
                    b.BandStyle.PrintLoc =
                        TBandPrintLocSet::FromBits(SetValue(loc, kLoc, "PrintLoc"));
                std::string occ = Attr(n, "PrintOcc", &has);
                if (has)
                    b.BandStyle.PrintOcc =
                        TBandPrintOccSet::FromBits(SetValue(occ, kOcc, "PrintOcc"));
                // The default is the reverse of Truncate's: a missing attribute means visible, and
                // just "0" hides the band. SaveControl counts on this when it writes Visible for
                // hidden bands alone.
                b.Visible = Attr(n, "Visible") != "0";
                RefBand(page, b.ControllerBand, Attr(n, "ControllerBand"));
                break;
            }
            case ComponentKind::Text:
            case ComponentKind::Memo:
                ReadText(static_cast<TRaveText &>(c), n);
                break;
            case ComponentKind::DataText: {
                auto &t = static_cast<TRaveDataText &>(c);
                ReadText(t, n);
                t.DataField = Attr(n, "DataField");
                RefView(t.DataView, Attr(n, "DataView"));
                break;
            }
            case ComponentKind::DataMemo: {
                auto &t = static_cast<TRaveDataMemo &>(c);
                ReadText(t, n);
                t.DataField = Attr(n, "DataField");
                RefView(t.DataView, Attr(n, "DataView"));
                break;
            }
            case ComponentKind::CalcText: {
                auto &t = static_cast<TRaveCalcText &>(c);
                ReadText(t, n);
                t.DataField = Attr(n, "DataField");
                t.DisplayFormat = Attr(n, "DisplayFormat");
                bool has = false;
                std::string ct = Attr(n, "CalcType", &has);
                if (has)
                    t.CalcType = static_cast<TCalcType>(EnumValue(ct, kCalc, "CalcType"));
                RefView(t.DataView, Attr(n, "DataView"));
                RefBand(page, t.Controller, Attr(n, "Controller"));
                break;
            }
            case ComponentKind::HLine:
            case ComponentKind::VLine: {
                auto &l = static_cast<TRaveLine &>(c);
                l.LineStyle = static_cast<TPenStyle>(IntNum<uint8_t>(n, "LineStyle", 0));
                // A line without a stored width gets 1/96 inch, about 0.0104.
                l.LineWidth = Num(n, "LineWidth", 1.0 / 96);
                l.Color = IntNum<uint32_t>(n, "Color", 0);
                break;
            }
            case ComponentKind::Rectangle: {
                auto &r = static_cast<TRaveRectangle &>(c);
                r.LineWidth = Num(n, "LineWidth", 1.0 / 96);
                r.Color = IntNum<uint32_t>(n, "Color", 0);
                r.Filled = Attr(n, "Filled") == "1";
                r.FillColor = IntNum<uint32_t>(n, "FillColor", 0xFFFFFF);
                break;
            }
            case ComponentKind::Bitmap: {
                // The template holds the picture's file name, not its data; with an empty name
                // nothing is loaded.
                std::string file = Attr(n, "FileName");
                if (!file.empty())
                    static_cast<TRaveBitmap &>(c).LoadFromFile(file);
                break;
            }
            default:
                break;
        }
    }

    TRvProject &p_;
    std::vector<std::function<void()>> refs_;
};

// ---- Saving ----

xmlNode *Child(xmlNode *parent, const char *name) {
    return xmlNewChild(parent, nullptr, reinterpret_cast<const xmlChar *>(name), nullptr);
}
void Set(xmlNode *n, const char *name, const std::string &value) {
    xmlSetProp(n, reinterpret_cast<const xmlChar *>(name),
               reinterpret_cast<const xmlChar *>(value.c_str()));
}
// Leaving out an empty value loses nothing where the loader uses a plain Attr, which returns an
// empty string for a missing attribute. Where absence keeps a default instead, Set has to be used.
void SetIf(xmlNode *n, const char *name, const std::string &value) {
    if (!value.empty())
        Set(n, name, value);
}

void SaveText(xmlNode *n, const TRaveText &t) {
    SetIf(n, "Text", t.Text);
    Set(n, "FontJustify", kJustify[t.FontJustify]);
    Set(n, "Truncate", t.Truncate ? "1" : "0");
    // Written even when empty, because ReadText would take a missing FontName as a request to keep
    // the default face.
    Set(n, "FontName", t.Font.Name);
    Set(n, "FontSize", std::to_string(t.Font.Size));
    Set(n, "FontStyle", std::to_string(t.Font.Style));
    Set(n, "FontColor", std::to_string(t.Font.Color));
}

void SaveControl(xmlNode *parent, const TRaveControl &c) {
    // Cuts the five letters "TRave" that LoadControls puts back: TRaveDataBand is written as
    // DataBand. Class names must keep that prefix.
    xmlNode *n = Child(parent, std::string(c.ClassName().substr(5)).c_str());
    Set(n, "Name", c.Name());
    Set(n, "Left", NumText(c.Left));
    Set(n, "Top", NumText(c.Top));
    Set(n, "Width", NumText(c.Width));
    Set(n, "Height", NumText(c.Height));
    // 0 is what the loader assumes when the attribute is missing, so it need not be written.
    if (c.Anchor)
        Set(n, "Anchor", std::to_string(c.Anchor));
    switch (c.Kind()) {
        case ComponentKind::DataBand:
            SetIf(n, "DataView", static_cast<const TRaveDataBand &>(c).DataView.Name());
            [[fallthrough]];
        case ComponentKind::Band: {
            const auto &b = static_cast<const TRaveBand &>(c);
            // Written for an empty set too: without the attribute, the band would come back with
            // its default set rather than an empty one.
            Set(n, "PrintLoc", SetText(b.BandStyle.PrintLoc.Bits(), kLoc));
            Set(n, "PrintOcc", SetText(b.BandStyle.PrintOcc.Bits(), kOcc));
            SetIf(n, "ControllerBand", b.ControllerBand.Name());
            if (!b.Visible)
                Set(n, "Visible", "0");
            break;
        }
        case ComponentKind::Text:
        case ComponentKind::Memo:
            SaveText(n, static_cast<const TRaveText &>(c));
            break;
        case ComponentKind::DataText: {
            const auto &t = static_cast<const TRaveDataText &>(c);
            SaveText(n, t);
            SetIf(n, "DataView", t.DataView.Name());
            SetIf(n, "DataField", t.DataField);
            break;
        }
        case ComponentKind::DataMemo: {
            const auto &t = static_cast<const TRaveDataMemo &>(c);
            SaveText(n, t);
            SetIf(n, "DataView", t.DataView.Name());
            SetIf(n, "DataField", t.DataField);
            break;
        }
        case ComponentKind::CalcText: {
            const auto &t = static_cast<const TRaveCalcText &>(c);
            SaveText(n, t);
            SetIf(n, "Controller", t.Controller.Name());
            SetIf(n, "DataView", t.DataView.Name());
            SetIf(n, "DataField", t.DataField);
            Set(n, "CalcType", kCalc[t.CalcType]);
            SetIf(n, "DisplayFormat", t.DisplayFormat);
            break;
        }
        case ComponentKind::HLine:
        case ComponentKind::VLine: {
            const auto &l = static_cast<const TRaveLine &>(c);
            Set(n, "LineStyle", std::to_string(l.LineStyle));
            Set(n, "LineWidth", NumText(l.LineWidth));
            Set(n, "Color", std::to_string(l.Color));
            break;
        }
        case ComponentKind::Rectangle: {
            const auto &r = static_cast<const TRaveRectangle &>(c);
            Set(n, "LineWidth", NumText(r.LineWidth));
            Set(n, "Color", std::to_string(r.Color));
            if (r.Filled)
                Set(n, "Filled", "1");
            Set(n, "FillColor", std::to_string(r.FillColor));
            break;
        }
        case ComponentKind::Bitmap:
            SetIf(n, "FileName", static_cast<const TRaveBitmap &>(c).FileName());
            break;
        default:
            break;
    }
    // Children go inside their parent's element in their present order, from which LoadControls
    // rebuilds the same nesting. The cast requires that a control's children are controls
    // themselves, as those made by LoadControls are.
    for (const TRaveComponent *child : c.Children()) {
        SaveControl(n, static_cast<const TRaveControl &>(*child));
    }
}

}  // namespace

// The former content is dropped first, so a failed load does not bring it back. active_ is set on
// the two successful ways out; the failing ones return false, with a message if error is not null.
bool TRvProject::LoadFromString(std::string_view xml, std::string *error) {
    Close();
    // Blank text counts as an empty project and succeeds; the parser would reject it for having no
    // root element.
    if (Trim(xml).empty()) {
        active_ = true;
        return true;
    }
    // This check works on the raw text, before libxml2 builds anything from it. CheckExpansion
    // needs the parsed tree, so it follows the parse but still comes before the loader reads the
    // content.
    if (auto refused = xml::CheckBeforeParse(xml)) {
        if (error)
            *error = "XML 文档超出限制：" + *refused;
        return false;
    }
    // The parser goes on after the first error and ends with "premature
    // end of data" at the last line; the first error's line is the one a
    // user needs.
    FirstXmlError first;
    xml::InitParser();
    // NONET keeps the parser from fetching anything over the network, and NOBLANKS drops the blank
    // text nodes that indentation leaves between elements.
    DocPtr doc(xmlReadMemory(
                   xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                   XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               &xmlFreeDoc);
    // A failed parse and a document without a root both end up as null here. The message names a
    // line when the handler caught one and goes without it otherwise.
    xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) {
        if (error) {
            *error = first.line > 0 ? "XML 格式错误（第 " + std::to_string(first.line) + " 行）"
                                    : std::string("XML 格式错误");
        }
        return false;
    }
    if (auto refused = xml::CheckExpansion(doc.get(), xml.size())) {
        if (error)
            *error = "XML 文档超出限制：" + *refused;
        return false;
    }
    if (std::string(Name(root)) != "ReportProject") {
        if (error)
            *error = "根元素不是 ReportProject";
        return false;
    }
    try {
        // The deferred lambdas hold a pointer to this temporary Loader. That works because Load
        // runs them before it returns, while the temporary still lives.
        Loader(*this).Load(root);
    } catch (const EngineError &e) {
        // Removes the views, reports and parameters added before the error, so that no partial
        // project remains.
        Close();
        if (error)
            *error = e.what();
        return false;
    }
    active_ = true;
    return true;
}

std::string TRvProject::SaveToString() const {
    xml::InitParser();
    DocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")), &xmlFreeDoc);
    xmlNode *root = xmlNewNode(nullptr, reinterpret_cast<const xmlChar *>("ReportProject"));
    // From here on the document owns the root and the nodes added below it, and DocPtr frees them
    // together.
    xmlDocSetRootElement(doc.get(), root);
    for (const auto &[key, value] : params_) {
        // xmlNewTextChild escapes the value, which xmlNewChild expects its caller to have done: a
        // parameter "A&B" is written as "A&amp;B" and reads back whole.
        xmlNode *p = xmlNewTextChild(root, nullptr, reinterpret_cast<const xmlChar *>("Param"),
                                     reinterpret_cast<const xmlChar *>(value.c_str()));
        // The two maps must be kept in step: at() throws for a key in params_ that has no entry in
        // paramNames_.
        Set(p, "Name", paramNames_.at(key));
    }
    for (const auto &v : dataViews_) {
        xmlNode *n = Child(root, "DataView");
        Set(n, "Name", v->Name());
        SetIf(n, "ConnectionName", v->ConnectionName);
        for (const auto &f : v->Fields()) {
            xmlNode *fn = Child(n, std::string(f->ClassName().substr(5)).c_str());
            Set(fn, "Name", f->Name());
            SetIf(fn, "FieldName", f->FieldName);
            SetIf(fn, "FullName", f->FullName);
            SetIf(fn, "DisplayFormat", f->DisplayFormat);
        }
    }
    for (const auto &r : reports_) {
        xmlNode *rn = Child(root, "Report");
        Set(rn, "Name", r->Name());
        SetIf(rn, "FullName", r->FullName);
        // Page order matters beyond the printed sequence: on loading, the first Page element goes
        // into the page a new report already has.
        for (const auto &page : r->Pages()) {
            xmlNode *pn = Child(rn, "Page");
            Set(pn, "Name", page->Name());
            Set(pn, "PageWidth", NumText(page->PageWidth));
            Set(pn, "PageHeight", NumText(page->PageHeight));
            for (const TRaveComponent *c : page->Children()) {
                SaveControl(pn, static_cast<const TRaveControl &>(*c));
            }
        }
    }
    xmlChar *mem = nullptr;
    int size = 0;
    // libxml2 allocates the buffer and reports its length; the text is copied out and the buffer
    // goes back through xmlFree. The final 1 asks for indentation, which NOBLANKS removes again on
    // loading.
    xmlDocDumpFormatMemoryEnc(doc.get(), &mem, &size, "UTF-8", 1);
    std::string out(reinterpret_cast<const char *>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    return out;
}

// The whole text is built in memory before the file is touched. On failure the writer's reason is
// added to the message, if the caller wants one.
bool TRvProject::Save(const std::string &path, std::string *error) const {
    std::string reason;
    if (!base::WriteFileAtomically(path, SaveToString(), reason)) {
        if (error)
            *error = "无法写入报表模板文件：" + reason;
        return false;
    }
    return true;
}

}  // namespace qrp::pack
