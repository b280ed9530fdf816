// Our reading of multipart/form-data bodies (RFC 7578, with the framing of RFC 2046): the plain
// form fields in order. Parts that carry a file name are uploads, not form fields, and are left
// out. Pure functions: any thread may call.
#pragma once
#include <string>
#include <string_view>

#include "server/request_values.hpp"

namespace tarnholm::server {

// The boundary parameter of a multipart Content-Type value. Throws BadRequest when it is
// missing, empty, longer than 70 characters or holds a character a boundary may not hold.
std::string multipart_boundary(std::string_view content_type);

// The plain fields of `body` framed by `boundary`, in order, values byte for byte. Throws
// BadRequest for a body without a closing delimiter, a part without the blank line after its
// header fields, a header field without a name, or a part without a form-data name; OverLimit
// (413) past request_fields_max fields. Linear in the body's size, whatever its shape.
Pairs parse_multipart_form(std::string_view body, std::string_view boundary);

}  // namespace tarnholm::server
