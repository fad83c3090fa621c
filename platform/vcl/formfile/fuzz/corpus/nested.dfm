object F: TForm
  object P0: TPanel
    object P1: TPanel
      object P2: TPanel
        object P3: TPanel
          object P4: TPanel
            object P5: TPanel
              object P6: TPanel
                object P7: TPanel
                  object P8: TPanel
                    object P9: TPanel
                      object P10: TPanel
                        object P11: TPanel
                          object P12: TPanel
                            object P13: TPanel
                              object P14: TPanel
                                object P15: TPanel
                                  object P16: TPanel
                                    object P17: TPanel
                                      object P18: TPanel
                                        object P19: TPanel
                                        end
                                      end
                                    end
                                  end
                                end
                              end
                            end
                          end
                        end
                      end
                    end
                  end
                end
              end
            end
          end
        end
      end
    end
  end
  Hint = ((((((1))))))
end
