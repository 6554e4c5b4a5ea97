"""The simulated terminal as a careless or hostile one: its own successful answer (default_reply.py)
with the request's clear card number written into it where no clear number belongs, in a form
that a plain search of the reply's bytes may miss. The step {"kind": "card_leak", "form": NAME}
answers so; NAME is one of FORMS. A request without a card number leaks the test card number
4761739001010119.

  leak(form, request_text) -> reply document text
"""

import re
import xml.etree.ElementTree as ET

import default_reply

TEST_CARD_NUMBER = "4761739001010119"


def _grouped(pan, separator):
    return separator.join(pan[i : i + 4] for i in range(0, len(pan), 4))


def _in_masked_pan(text):
    return lambda reply: re.sub(r"<MskdPAN>[^<]*</MskdPAN>", lambda _: "<MskdPAN>" + text + "</MskdPAN>", reply, 1)


def _before(anchor, text):
    return lambda reply: reply.replace(anchor, text + anchor, 1)


# Form name -> what it does to the reply, given the card number.
FORMS = {
    "masked_pan_between_blanks": lambda pan: _in_masked_pan(" %s " % pan),
    "masked_pan_grouped_by_blanks": lambda pan: _in_masked_pan(_grouped(pan, " ")),
    "masked_pan_grouped_by_hyphens": lambda pan: _in_masked_pan(_grouped(pan, "-")),
    "masked_pan_in_cdata": lambda pan: _in_masked_pan("<![CDATA[%s]]>" % pan),
    "masked_pan_split_by_cdata_markers": lambda pan: _in_masked_pan("%s<![CDATA[%s]]>%s" % (pan[:4], pan[4:8], pan[8:])),
    "masked_pan_split_by_a_comment": lambda pan: _in_masked_pan("%s<!-- -->%s" % (pan[:4], pan[4:])),
    "masked_pan_split_by_a_processing_instruction": lambda pan: _in_masked_pan("%s<?x?>%s" % (pan[:4], pan[4:])),
    "masked_pan_as_character_references": lambda pan: _in_masked_pan(
        "".join("&#%d;" % ord(c) for c in pan[:4]) + "".join("&#x%x;" % ord(c) for c in pan[4:8]) + pan[8:]),
    "card_attribute": lambda pan: lambda reply: reply.replace("<Card>", '<Card Nb="%s">' % pan, 1),
    "merchant_name": lambda pan: lambda reply: re.sub(r"<CmonNm>[^<]*</CmonNm>", "<CmonNm>%s</CmonNm>" % pan, reply, 1),
    "issuer_reference": lambda pan: _before("<RtlrPmtRslt>", "<IssrRefData>%s</IssrRefData>" % pan),
    "receipt_text": lambda pan: _before(
        "<Rspn><Rspn>", "<PrtRspn><OutptCntt><OutptTxt>CARD %s APPROVED</OutptTxt></OutptCntt></PrtRspn>" % pan),
    "after_a_closing_tag_hidden_in_a_comment": lambda pan: _before(
        "</Rspn></SvcRspn>", "<AddtlRspnInf>ok<!--</AddtlRspnInf>-->%s</AddtlRspnInf>" % pan),
    "comment_before_the_document": lambda pan: _before("<Document>", "<!-- card %s -->" % pan),
    "element_name": lambda pan: _before("<Rspn><Rspn>", "<N%s>ok</N%s>" % (pan, pan)),
    "attribute_name": lambda pan: lambda reply: reply.replace("<Card>", '<Card a%s="1">' % pan, 1),
    "processing_instruction_target": lambda pan: _before("<Rspn><Rspn>", "<?p%s ok?>" % pan),
}


def _card_number(request_text):
    try:
        document = ET.fromstring(request_text.encode("utf-8"))
    except ET.ParseError:
        return TEST_CARD_NUMBER
    pan = document.find(".//PlainCardData/PAN")
    digits = "".join(c for c in (pan.text or "") if c.isdigit()) if pan is not None else ""
    return digits or TEST_CARD_NUMBER


def leak(form, request_text):
    if form not in FORMS:
        raise ValueError("card_leak: unknown form %r (one of %s)" % (form, ", ".join(sorted(FORMS))))
    return FORMS[form](_card_number(request_text))(default_reply.build(request_text))
