Report request
  from    : @FromName (@FromAddr)
  written : @MsgDate
  subject : @Subject
  size    : @MsgSize bytes in @MsgLines lines
  age     : @MsgAge days (old after @MaxAge)
